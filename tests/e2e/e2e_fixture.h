#pragma once

// The end-to-end test fixture: a fresh temporary directory per test, the fake
// forecast site, and the program run in that directory against that site.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_site.h"
#include "forecast_pages.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // The working directory as the program shows it.
  std::string shown_directory() const;
  void write_config(std::string_view text) const;  // UTF-8 text, saved in the system's encoding
  void write_default_config() const;               // [locity] code = kCode
  void write_file(const std::string& name, std::string_view bytes) const;
  std::string read_file(const std::string& name) const;
  std::vector<std::string> listing() const;  // names in the directory, sorted

  RunResult run(RunOptions options = {}) const;
  // The first three lines of every run that gets as far as the request.
  std::vector<std::string> preamble(std::string_view code = kCode) const;
  // Serves `page` under the default code's path.
  void serve_page(std::string page) { site_.serve(page_path(kCode), Response::page(page)); }

  std::optional<ScratchDirectory> scratch_;
  std::filesystem::path dir_;  // its resolved path
  FakeSite site_;
};

}  // namespace tianqi::test
