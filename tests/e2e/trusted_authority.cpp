#include "trusted_authority.h"

#include <fstream>

#include "program_runner.h"

namespace tianqi::test {

TrustedAuthority::TrustedAuthority(const std::string& pem, const std::string&,
                                   const std::filesystem::path& scratch)
    : file_(scratch / "test-authority.pem") {
  std::ofstream(file_, std::ios::binary) << pem;
  env_ = trust_env(file_.string());
}

TrustedAuthority::~TrustedAuthority() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace tianqi::test
