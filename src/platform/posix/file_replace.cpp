#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>

namespace tianqi {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " + std::strerror(error));
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file that is to be replaced; it need not exist.
std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) fail(path, "reading the link", errno);
    target.resize(static_cast<size_t>(length));
    current = target.front() == '/' ? target : directory_of(current) + "/" + target;
  }
  fail(path, "following links", ELOOP);
}

// Creates the temporary file with mode 0666, so the umask shapes it as it
// would a plainly created file.
int create_temporary(const std::string& target, std::string& temporary_path) {
  std::random_device entropy;
  std::mt19937_64 generator(entropy());
  const std::string stem = directory_of(target) + "/.tianqi-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path = stem + std::to_string(generator() % 1000000000000ULL) + ".tmp";
    const int fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::string_view native_line_end() { return "\n"; }

void replace_file(const std::string& path, std::string_view contents) {
  // A file-size limit must surface as a write error we can clean up after,
  // not as a signal that kills the process with the temporary file in place.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::string target = resolve_links(path);
  struct stat existing;
  const bool replacing = stat(target.c_str(), &existing) == 0;

  std::string temporary_path;
  const int fd = create_temporary(target, temporary_path);
  if (fd < 0) fail(path, "creating a temporary file", errno);

  // Each step runs only while all before it succeeded; the first failure is reported.
  int error = 0;
  const char* step = nullptr;
  const auto check = [&](bool succeeded, const char* what) {
    if (!succeeded && error == 0) error = errno, step = what;
  };
  if (replacing) check(fchmod(fd, existing.st_mode & 07777) == 0, "keeping its permissions");
  if (error == 0) check(write_all(fd, contents), "writing");
  if (error == 0) check(fsync(fd) == 0, "flushing to disk");
  check(close(fd) == 0, "closing");
  if (error == 0)
    check(rename(temporary_path.c_str(), target.c_str()) == 0, "replacing the old file");
  if (error != 0) {
    unlink(temporary_path.c_str());
    fail(path, step, error);
  }

  // Make the rename itself durable; the data is safe either way.
  const int directory = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

}  // namespace tianqi
