#pragma once

// A test's own certificate authority, trusted by the program under test for
// as long as this object lives, and by nothing else: the Linux program through
// a preloaded library (trust_env), the Windows one through the root store of
// the test's Wine prefix.

#include <filesystem>
#include <string>
#include <vector>

namespace tianqi::test {

class TrustedAuthority {
 public:
  // `pem` and `der` are the authority's certificate; `scratch` a directory
  // for its file.
  TrustedAuthority(const std::string& pem, const std::string& der,
                   const std::filesystem::path& scratch);
  ~TrustedAuthority();
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;

  // Environment entries the program runs with.
  const std::vector<std::string>& env() const { return env_; }

 private:
  std::vector<std::string> env_;
  std::filesystem::path file_;
  std::string registry_key_;  // the Wine prefix's entry; empty on Linux
};

}  // namespace tianqi::test
