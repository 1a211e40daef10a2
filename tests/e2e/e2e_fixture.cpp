#include "e2e_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "program_output.h"
#include "test_files.h"
#include "text_conversion.h"

namespace tianqi::test {

namespace fs = std::filesystem;

void E2eTest::SetUp() {
  scratch_.emplace("tianqi-e2e-");
  // The program reports the resolved path of its working directory.
  dir_ = fs::canonical(scratch_->path());
}

void E2eTest::TearDown() { scratch_.reset(); }

// The file is the system's default encoding: for a Windows program under
// zh_CN.UTF-8 the ANSI code page 936.
void E2eTest::write_config(std::string_view text) const {
  write_bytes(path(kConfigFileName), program_under_test().windows
                                         ? converted(std::string(text), "GBK", "UTF-8")
                                         : std::string(text));
}

void E2eTest::write_default_config() const {
  write_config(std::string("[locity]\ncode = ") + kCode + "\n");
}

void E2eTest::write_file(const std::string& name, std::string_view bytes) const {
  write_bytes(path(name), bytes);
}

std::string E2eTest::read_file(const std::string& name) const { return read_bytes(path(name)); }

std::vector<std::string> E2eTest::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult E2eTest::run(RunOptions options) const {
  if (!options.http_proxy) options.http_proxy = site_.proxy_url();
  return run_program(dir_, options);
}

std::string E2eTest::shown_directory() const {
  if (!program_under_test().windows) return dir_.string();
  std::string shown = "Z:" + dir_.string();  // Wine's drive for the Unix root
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::vector<std::string> E2eTest::preamble(std::string_view code) const {
  return {"Current working directory: " + shown_directory(), "Successfully read from opconfig.ini",
          "Constructed URL: http://" + std::string(kSiteHost) + page_path(code)};
}

}  // namespace tianqi::test
