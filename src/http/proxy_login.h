#pragma once

// Who gets a login from the program, and which: the answer to a hop that
// asks for one (status 401 or 407), given how the hop reaches the site.

#include "platform/hop_transport.h"

namespace tianqi::http {

// The login's facts, as the transport asks and sends it.
using platform::OfferedSchemes;
using platform::ProxyAuthScheme;
using platform::ProxyLogin;

// How a hop reaches the site.
enum class HopRoute {
  direct,             // no proxy: a 407 comes from the site itself
  environment_proxy,  // the proxy an http_proxy-like variable names
  system_proxy,       // the proxy the user's system settings choose for the address
};

// A hop's answer that may ask for a login.
struct LoginChallenge {
  int status = 0;
  OfferedSchemes offered;
  HopRoute route = HopRoute::direct;
  bool proxy_has_credentials = false;  // the environment's proxy address holds a user name
  int logins_so_far = 0;               // logins already sent for this hop
  // An https address through a proxy: a CONNECT tunnel, and past it a TLS
  // session with the site that the proxy cannot read.
  bool tunnelled = false;
  // The answer came through the open tunnel, from the site: the proxy's own
  // answer to CONNECT came before the tunnel opened.
  bool from_inside_tunnel = false;
};

// One login per hop, and only to the proxy the hop connected to, when it
// asks (407); a 401 is never answered, nor a 407 from a site reached
// directly, nor one from inside a tunnel, which the site sent, not the proxy.
// A proxy named in the environment gets the user name and password written in
// its address, by Basic where offered (as libcurl sends them), else by the
// integrated scheme it offers. The system's proxy gets the logged-on user's
// credentials by Negotiate or NTLM, as browsers give them; it never gets
// Basic, which would need a password the program has not.
ProxyLogin choose_proxy_login(const LoginChallenge& challenge);

}  // namespace tianqi::http
