#pragma once

// The process environment, as the proxy rules read it; tests hand in their own.

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tianqi::http {

// The value of an environment variable, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's environment, through the C library (names are
// case-insensitive on Windows).
std::optional<std::string> process_environment(const char* name);

// The variables that may name a proxy.
inline constexpr std::array<const char*, 6> proxy_variables = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

}  // namespace tianqi::http
