// What only a POSIX system can put where "opconfig.ini" is expected: a
// device, a FIFO, a file its mode keeps from the user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_reader.h"
#include "support/test_files.h"

namespace tianqi::platform {
namespace {

namespace fs = std::filesystem;

TEST(PosixConfigFileTest, FilesThatCannotBeReadSayWhy) {
  const test::ScratchDirectory scratch("config_file_test_");
  const fs::path& dir = scratch.path();
  const std::string fifo = (dir / "fifo.ini").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string locked = (dir / "locked.ini").string();
  std::ofstream(locked) << "[locity]\ncode = 1\n";
  chmod(locked.c_str(), 0);

  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      // A device reads as empty (or endless), so it is no configuration file.
      {"/dev/null", "/dev/null is a device, not a regular file"},
      {fifo, fifo + " is a FIFO, not a regular file"},
      {locked, locked + " cannot be opened: Permission denied"},
  };
  for (const auto& c : cases) {
    if (c.path == locked && geteuid() == 0) continue;  // root reads files whatever their mode
    ConfigReader reader(locale_encoding("UTF-8", "the C locale"));
    EXPECT_TRUE(reader.read(c.path).empty()) << c.path;
    EXPECT_EQ(reader.unread_cause(), c.cause);
    EXPECT_THROW(reader.get("locity", "code"), NoSectionError) << c.path;
  }
}

}  // namespace
}  // namespace tianqi::platform
