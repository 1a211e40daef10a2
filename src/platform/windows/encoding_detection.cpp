#include "platform/encoding_detection.h"

#include <windows.h>
// windows.h first: MLang's header needs its types.
#include <mlang.h>
#include <objbase.h>

#include <climits>
#include <string>

#include "encoding/encodings.h"

namespace tianqi::platform {
namespace {

// mingw-w64's libraries lack this interface's identifier.
constexpr GUID kIidMultiLanguage2 = {
    0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

}  // namespace

// MLang's IMultiLanguage2::DetectInputCodepage; where it is missing or
// declines (Wine answers E_NOTIMPL), there is no guess.
std::string detected_encoding_name(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return "";
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string detected;
  IMultiLanguage2* mlang = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER,
                                 kIidMultiLanguage2, reinterpret_cast<void**>(&mlang)))) {
    DetectEncodingInfo found[8];
    INT count = 8;
    INT size = static_cast<INT>(bytes.size());
    const HRESULT result = mlang->DetectInputCodepage(
        MLDETECTCP_NONE, 0, const_cast<CHAR*>(bytes.data()), &size, found, &count);
    if (result == S_OK && count > 0) {
      const DetectEncodingInfo* best = &found[0];
      for (INT i = 1; i < count; ++i) {
        if (found[i].nConfidence > best->nConfidence) best = &found[i];
      }
      detected = encoding::code_page_label(best->nCodePage);
    }
    mlang->Release();
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return detected;
}

}  // namespace tianqi::platform
