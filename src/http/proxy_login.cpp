#include "http/proxy_login.h"

namespace tianqi::http {

ProxyLogin choose_proxy_login(const LoginChallenge& challenge) {
  // A 401 is the site's own question, and a 407 of a site reached directly
  // or through a tunnel is one too: none learns anything from the program.
  if (challenge.status != 407 || challenge.route == HopRoute::direct) return {};
  if (challenge.tunnelled && challenge.from_inside_tunnel) return {};
  if (challenge.logins_so_far > 0) return {};
  const OfferedSchemes& offered = challenge.offered;
  const ProxyAuthScheme integrated = offered.negotiate ? ProxyAuthScheme::negotiate
                                     : offered.ntlm    ? ProxyAuthScheme::ntlm
                                                       : ProxyAuthScheme::none;
  if (challenge.route == HopRoute::environment_proxy) {
    if (!challenge.proxy_has_credentials) return {};
    if (offered.basic) return {ProxyAuthScheme::basic, false};
    return {integrated, false};
  }
  if (integrated == ProxyAuthScheme::none) return {};
  return {integrated, true};
}

}  // namespace tianqi::http
