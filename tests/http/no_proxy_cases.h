#pragma once

// How no_proxy matches a host, as libcurl 7.88 does it. The shared rule is
// checked against these rows on every platform, and libcurl itself against
// the rows of loopback hosts (tests/platform/posix/hop_transport_test.cpp), so
// that the two cannot part unnoticed.

namespace tianqi::test {

struct NoProxyCase {
  const char* no_proxy;
  const char* host;
  bool bypass;
};

inline constexpr NoProxyCase kNoProxyCases[] = {
    {"*", "example.com", true},
    {"*", "127.0.0.1", true},
    {"*", "localhost", true},
    {"a.example,*", "example.com", false},  // '*' counts only alone
    {"a.example,*", "localhost", false},
    {"example.com", "example.com", true},
    {"example.com", "www.example.com", true},
    {"example.com", "wwwexample.com", false},
    {".example.com", "www.example.com", true},
    {".example.com", "example.com", true},
    {".localhost", "localhost", true},
    {"example.com.", "example.com", true},
    {"localhost.", "localhost", true},
    {"EXAMPLE.com", "www.Example.COM", true},
    {"LOCALHOST", "localhost", true},
    {"com", "example.com", true},
    {"other.com, example.com", "example.com", true},
    {" example.com ", "example.com", true},
    {"other.com example.com", "example.com", true},
    {"other.com\texample.com", "example.com", true},  // a tab separates too
    {"localhost", "localhost.", true},
    {"example.com", "example.com..", false},  // one dot of the host goes, not two
    {"localhost", "localhost..", false},
    {"example.com", "exa%6dple.com", true},  // the host's escapes decoded
    {"localhost", "loc%61lhost", true},
    {"www.example.com", "example.com", false},
    {"", "example.com", false},
    {",,", "localhost", false},
    // An entry with a port never matches.
    {"example.com:80", "example.com", false},
    {"localhost:6", "localhost", false},
    {"127.0.0.1:6", "127.0.0.1", false},
    // Addresses match as addresses, never by their tail.
    {"127.0.0.1", "127.0.0.1", true},
    {" 127.0.0.1 ", "127.0.0.1", true},
    {"0.0.1", "127.0.0.1", false},
    {".0.0.1", "127.0.0.1", false},
    {"127.0.0.0/8", "127.0.0.1", true},
    {"127.0.0.0/8", "128.0.0.1", false},
    {"127.0.0.2/32", "127.0.0.1", false},
    {"10.1.0.0/16", "10.1.255.7", true},
    {"10.1.0.0/16", "10.2.0.7", false},
    {"127.0.0.1/0", "127.0.0.1", true},  // "/0" is read as "/32"
    {"127.0.0.1/32", "127.0.0.1", true},
    {"127.0.0.1/abc", "127.0.0.1", true},  // bits read as atoi reads them: 0
    {"127.0.0.2/abc", "127.0.0.1", false},
    {"127.0.0.0/8x", "127.0.0.1", true},
    {"127.0.0.0/33", "127.0.0.1", false},
    // The host's IPv4 number forms, written as four decimals first.
    {"127.0.0.0/8", "127.1", true},
    {"127.0.0.0/8", "0x7f.0.0.1", true},
    {"127.0.0.0/8", "2130706433", true},
    {"127.0.0.0/8", "127.000.000.001", true},
    {"127.0.0.1", "0177.0.0.1", true},
    {"127.0.0.1", "127.0.1", true},
    {"127.0.0.1", "127.0.0.1.", true},
    // Entries are not normalised: a leading zero is no dotted quad.
    {"127.000.000.001", "127.0.0.1", false},
    {"127.1", "127.0.0.1", false},
    {"0.0.0.0/0", "127.0.0.1", false},
    {"127.0.0.1", "localhost", false},
    {"127.0.0.0/8", "localhost", false},
    {"::1", "[::1]", true},
    {"[::1]", "[::1]", false},
};

}  // namespace tianqi::test
