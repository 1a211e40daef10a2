#pragma once

// How the program answers a proxy that asks for a login (status 407).

namespace tianqi::http {

enum class ProxyAuthScheme { none, basic, ntlm, negotiate };

// The schemes a 407 answer offers (its Proxy-Authenticate headers).
struct OfferedSchemes {
  bool basic = false;
  bool ntlm = false;
  bool negotiate = false;
};

struct ProxyLogin {
  ProxyAuthScheme scheme = ProxyAuthScheme::none;  // none: the 407 stands
  bool as_logged_on_user = false;                  // the user's own logon, not a name and password
};

// One login per hop. A proxy named in the environment gets the user name and
// password written in its address, by Basic where offered (as libcurl sends
// them), else by the integrated scheme it offers. The system's proxy gets
// the logged-on user's credentials by Negotiate or NTLM, as browsers give
// them; it never gets Basic, which would need a password the program has not.
ProxyLogin choose_proxy_login(OfferedSchemes offered, bool proxy_from_environment,
                              bool has_credentials, int logins_so_far);

}  // namespace tianqi::http
