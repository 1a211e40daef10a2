#pragma once

// What a run that found no forecast tells the user about an answer that was
// not a success: what the site answered, in words safe to show.

#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"

namespace tianqi::http {

// An answer other than 2xx, as the user is told of it.
struct UnsuccessfulStatus {
  // Who answered what for which address, e.g. "the site answered 404 Not
  // Found for URL"; never shows credentials.
  std::string answered;
  // What to do about it, where the answer alone tells (e.g. "try again
  // later"); empty where the address may be to blame, which the run, that
  // made it, knows how to check.
  std::string advice;
  bool page_missing = false;  // 404 or 410: the site has no page at that address
};

// nullopt for a success (2xx). `url` is the address asked for; the status
// names the one that answered where a redirect led elsewhere. A 407 is the
// proxy's only where the hop went through a proxy outside any tunnel.
std::optional<UnsuccessfulStatus> unsuccessful_status(const Status& status, std::string_view url);

}  // namespace tianqi::http
