#pragma once

// The user's proxy settings as Windows holds them, and what their
// auto-configuration answers; which of them decides is http/system_proxy's.

#include <memory>
#include <string>

#include "http/system_proxy.h"

namespace tianqi::platform::windows {

http::SystemProxySettings read_system_proxy_settings();

// Asks the auto-configuration (a script, or auto-detection) on a session of
// its own, opened the first time.
class AutoConfig {
 public:
  // WinHTTP cannot cancel the question: past `deadline` it is left to end
  // on a thread of its own, which owns all it touches.
  http::AutoConfigAnswer ask(const http::SystemProxySettings& settings, const std::string& url,
                             http::SystemProxySource::Clock::time_point deadline);

 private:
  std::shared_ptr<void> resolver_;  // the session that fetches the script
};

}  // namespace tianqi::platform::windows
