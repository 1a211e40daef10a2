#pragma once

// The environment a test gives the code: the process's own, set for one test
// and put back after it, on POSIX and on Windows (whose C library has
// _putenv_s instead of setenv), or a table of variables read through a lookup.

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/environment.h"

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

using Variables = std::map<std::string, std::string>;

// A lookup over `values` alone, with names compared as written.
inline http::EnvironmentLookup lookup_in(const Variables& values) {
  return [values](const char* name) -> std::optional<std::string> {
    if (const auto found = values.find(name); found != values.end()) return found->second;
    return std::nullopt;
  };
}

}  // namespace tianqi::test
