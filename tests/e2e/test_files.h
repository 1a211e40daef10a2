#pragma once

// Reading and writing whole files, and the sample files in tests/data.

#include <filesystem>
#include <string>
#include <string_view>

namespace tianqi::test {

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string data_file(const std::string& name);  // bytes of tests/data/<name>

}  // namespace tianqi::test
