/*
 * Moves whole files between disk and strings in binary mode, so no newline is translated, and
 * turns a failed open or write into an exception naming the path.
 */
#include "test_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tianqi::test {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a failed open or write to light; the destructor would drop the error.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string data_file(const std::string& name) {
  return read_bytes(fs::path(TEST_DATA_DIR) / name);
}

}  // namespace tianqi::test
