#include "http/proxy_login.h"

namespace tianqi::http {

ProxyLogin choose_proxy_login(OfferedSchemes offered, bool proxy_from_environment,
                              bool has_credentials, int logins_so_far) {
  if (logins_so_far > 0) return {};
  const ProxyAuthScheme integrated = offered.negotiate ? ProxyAuthScheme::negotiate
                                     : offered.ntlm    ? ProxyAuthScheme::ntlm
                                                       : ProxyAuthScheme::none;
  if (proxy_from_environment) {
    if (!has_credentials) return {};
    if (offered.basic) return {ProxyAuthScheme::basic, false};
    return {integrated, false};
  }
  if (integrated == ProxyAuthScheme::none) return {};
  return {integrated, true};
}

}  // namespace tianqi::http
