#pragma once

// Sets environment variables for one test and puts the old values back, on
// POSIX and on Windows (whose C library has _putenv_s instead of setenv).

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tianqi::test {

inline void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes a variable here; the tests that need one set but
  // empty use a lookup table instead of the environment.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// Clears `names`, then sets `values`; the destructor restores all of them.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::vector<std::string>& names,
                    const std::map<std::string, std::string>& values) {
    for (const std::string& name : names) {
      if (const char* old = getenv(name.c_str()))
        saved_[name] = old;
      else
        saved_[name] = std::nullopt;
      set_variable(name, std::nullopt);
    }
    for (const auto& [name, value] : values) {
      if (!saved_.contains(name)) {
        const char* old = getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      }
      set_variable(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set_variable(name, value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tianqi::test
