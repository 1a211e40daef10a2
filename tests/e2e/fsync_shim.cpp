// Preloaded into the program by tests that need the file calls to misbehave
// or wait, which a real disk does rarely and never on cue.
//   TIANQI_TEST_FSYNC=eio       every fsync fails with EIO
//   TIANQI_TEST_FSYNC=signal:N  each fsync first sends signal N to the process,
//                               as if it arrived while the data was being flushed
//   TIANQI_TEST_FSYNC=as-is     fsync as it is (any other value too)
//   TIANQI_TEST_FTRUNCATE=DIR   the first ftruncate, the cut of a file written
//                               in place, writes the process id to DIR/reached,
//                               then waits (up to 30 s) until DIR/go exists

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern "C" int fsync(int fd) {
  if (const char* mode = std::getenv("TIANQI_TEST_FSYNC")) {
    if (std::strcmp(mode, "eio") == 0) {
      errno = EIO;
      return -1;
    }
    if (std::strncmp(mode, "signal:", 7) == 0) kill(getpid(), std::atoi(mode + 7));
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

void wait_before_the_first_cut() {
  static bool waited = false;
  const char* dir = std::getenv("TIANQI_TEST_FTRUNCATE");
  if (dir == nullptr || waited) return;
  waited = true;
  const std::string reached = std::string(dir) + "/reached", go = std::string(dir) + "/go";
  const std::string partial = reached + ".part";
  if (FILE* out = std::fopen(partial.c_str(), "w")) {
    std::fprintf(out, "%d\n", static_cast<int>(getpid()));
    std::fclose(out);
    std::rename(partial.c_str(), reached.c_str());
  }
  struct stat info;
  for (int i = 0; i < 3000 && stat(go.c_str(), &info) != 0; ++i) {
    const timespec ten_ms{0, 10000000};
    nanosleep(&ten_ms, nullptr);
  }
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length) {
  wait_before_the_first_cut();
  return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }
