#include "trusted_authority.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "program_runner.h"

namespace tianqi::test {
namespace {

// Where Wine keeps the machine's trusted roots, one key per certificate named
// by its SHA-1 hash.
constexpr char kRootStore[] =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";

std::string hex_of(const unsigned char* bytes, std::size_t size, const char* separator) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i > 0) text += separator;
    text += digits;
  }
  return text;
}

// The registry's form of a certificate in a store: its encoding as the one
// property of a serialized element (id 32, a reserved 1, the size, the bytes).
std::string store_blob(const std::string& der) {
  std::string blob;
  for (const std::uint32_t word : {32u, 1u, static_cast<std::uint32_t>(der.size())}) {
    for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>(word >> shift & 0xFF);
  }
  return blob + der;
}

// Imports `reg` (a .reg file's text) into the Wine prefix the program runs in.
void import_into_prefix(const std::string& reg, const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary) << reg;
  const std::vector<std::string>& command = program_under_test().command;
  std::string line;
  for (std::size_t i = 0; i + 1 < command.size(); ++i) line += "'" + command[i] + "' ";
  std::string windows_path = "Z:" + file.string();
  for (char& c : windows_path) c = c == '/' ? '\\' : c;
  line += "regedit /S '" + windows_path + "' </dev/null >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("cannot run: " + line);
}

}  // namespace

TrustedAuthority::TrustedAuthority(const std::string& pem, const std::string& der,
                                   const std::filesystem::path& scratch)
    : file_(scratch / "test-authority.pem") {
  if (!program_under_test().windows) {
    std::ofstream(file_, std::ios::binary) << pem;
    env_ = trust_env(file_.string());
    return;
  }
  unsigned char hash[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), hash);
  registry_key_ = kRootStore + hex_of(hash, sizeof hash, "");
  const std::string blob = store_blob(der);
  file_ = scratch / "test-authority.reg";
  import_into_prefix(
      "REGEDIT4\r\n\r\n[" + registry_key_ + "]\r\n\"Blob\"=hex:" +
          hex_of(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), ",") + "\r\n",
      file_);
}

TrustedAuthority::~TrustedAuthority() {
  std::error_code ignored;
  if (!registry_key_.empty()) {
    try {
      import_into_prefix("REGEDIT4\r\n\r\n[-" + registry_key_ + "]\r\n", file_);
    } catch (const std::exception&) {
      // The authority was made for this test alone and its key is gone with it.
    }
  }
  std::filesystem::remove(file_, ignored);
}

}  // namespace tianqi::test
