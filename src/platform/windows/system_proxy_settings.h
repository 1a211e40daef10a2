#pragma once

// The user's proxy settings as Windows holds them, and what their
// auto-configuration answers; which of them decides is http/system_proxy's.

#include <memory>
#include <string>
#include <utility>

#include "platform/hop_transport.h"

namespace tianqi::platform::windows {

SystemProxySettings read_system_proxy_settings();

// Asks the auto-configuration (a script, or auto-detection) on a session of
// its own, opened the first time, which names itself by `agent`.
class AutoConfig {
 public:
  explicit AutoConfig(std::wstring agent) : agent_(std::move(agent)) {}
  // WinHTTP cannot cancel the question: past `deadline` it is left to end
  // on a thread of its own, which owns all it touches.
  AutoConfigAnswer ask(const SystemProxySettings& settings, const std::string& url,
                       Clock::time_point deadline);

 private:
  std::wstring agent_;
  std::shared_ptr<void> resolver_;  // the session that fetches the script
};

}  // namespace tianqi::platform::windows
