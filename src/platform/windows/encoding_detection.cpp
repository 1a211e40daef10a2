#include "platform/encoding_detection.h"

#include <windows.h>
// windows.h first: MLang's header needs its types.
#include <mlang.h>
#include <objbase.h>

#include <climits>

#include "platform/windows/code_pages.h"

namespace tianqi::platform {
namespace {

// mingw-w64's libraries lack this interface's identifier.
constexpr GUID kIidMultiLanguage2 = {
    0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

// The page encoding of a code page MLang reports, some of which browsers
// read with another code page.
std::optional<encoding::Encoding> encoding_for_detected(UINT code_page) {
  switch (code_page) {
    case 20127:  // US-ASCII
    case 28591:  // ISO-8859-1
      return encoding::Encoding::windows_1252;
    case 28599:  // ISO-8859-9
      return encoding::Encoding::windows_1254;
    case 51932:
      return encoding::Encoding::euc_jp;
    case 50221:
    case 50222:
      return encoding::Encoding::iso_2022_jp;
    case 51949:
      return encoding::Encoding::euc_kr;
    case 51936:
      return encoding::Encoding::gbk;
    default:
      return windows::encoding_for_code_page(code_page);
  }
}

}  // namespace

// MLang's IMultiLanguage2::DetectInputCodepage; where it is missing or
// declines (Wine answers E_NOTIMPL), there is no guess.
std::optional<encoding::Encoding> detect_encoding(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::nullopt;
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<encoding::Encoding> detected;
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
      detected = encoding_for_detected(best->nCodePage);
    }
    mlang->Release();
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return detected;
}

}  // namespace tianqi::platform
