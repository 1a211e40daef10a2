// Preloaded into the program by tests that need fsync to misbehave, which a
// real disk does rarely and never on cue.
//   TIANQI_TEST_FSYNC=eio       every fsync fails with EIO
//   TIANQI_TEST_FSYNC=signal:N  each fsync first sends signal N to the process,
//                               as if it arrived while the data was being flushed

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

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
