// Failures that end the run. Each case runs where an earlier run left a
// forecast file, and must end with status 1 and one diagnostic line, the old
// file unchanged and no temporary file left behind.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compressed.h"
#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "loopback_ports.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kOld = "[天气预报]\n15日（昨天） 晴 1/-1℃ 北风 <3级\n";
constexpr std::uint64_t kCap = 4ull * 1024 * 1024;
constexpr std::uint64_t kOverCap = 5ull * 1024 * 1024;
// Credentials in proxy and page addresses of the cases; no message may show them.
const char* const kCredentials[] = {"alice", "s3cr3t"};

// The sample page, spoilt by `fault`: a program that ignored the fault would
// find seven entries and write them.
Response spoilt_sample(Fault fault) {
  Response r = Response::page(data_file("sample-7d.html"));
  r.fault = fault;
  return r;
}

Lines with_sample_entries(Lines lines) {
  lines.insert(lines.end(), sample_success_lines().begin(), sample_success_lines().end());
  return lines;
}

constexpr int kZlib = 15;

// An answer written byte for byte: `head` (status line and headers, without
// the blank line) and `body`, then the connection closes. The fake site sends
// a not_http body as it is.
Response raw_answer(const std::string& head, const std::string& body) {
  Response r = Response::page(head + "\r\nConnection: close\r\n\r\n" + body);
  r.fault = Fault::not_http;
  return r;
}

// An answer that starts with `first` and then sends `piece` every
// `interval_ms`, for far longer than the program's time limits.
Response trickle(const std::string& first, const std::string& piece, int interval_ms) {
  Response r = Response::page(first);
  r.fault = Fault::trickle;
  r.trickle = {piece, interval_ms, 200'000 / interval_ms};
  return r;
}

// The sample page compressed, cut in the middle of its stream.
std::string cut_sample(int window_bits) {
  const std::string whole = compressed(data_file("sample-7d.html"), window_bits);
  return whole.substr(0, whole.size() * 3 / 5);
}

std::string with_length(const std::string& body) {
  return "\r\nContent-Length: " + std::to_string(body.size());
}

Response changed(Response r, const std::function<void(Response&)>& change) {
  change(r);
  return r;
}

struct FaultCase {
  const char* name;
  // How the site answers the default code; null serves the sample page.
  std::function<void(FakeSite&)> serve = nullptr;
  bool request_fails = true;  // stdout ends after the address; else the entries follow
  std::optional<std::size_t> requests = 1;  // requests the site sees
  bool proxy_to_closed_port = false;
  bool ftp_proxy_to_site = false;  // so that a followed ftp:// redirect would reach the site
  std::optional<rlim_t> file_size_limit = std::nullopt;
  bool forecast_file_is_directory = false;
  bool read_only_directory = false;
  bool read_only_forecast_file = false;  // mode 0444, owned by the user who runs the program
  const char* fsync_shim = nullptr;      // how fsync misbehaves, if it does
  std::chrono::seconds must_end_within = 15s;
  // Proxy settings of the child instead of the fixture's; "{site}",
  // "{closed}" and "{unanswered}" stand for 127.0.0.1:PORT of the site, of a
  // port that refuses connections and of one that never answers; "{site_port}"
  // for the site's port alone, "{wrapped}" for it plus 65536.
  std::vector<std::string> env = {};
  bool proxy_never_answers = false;  // creates the port of "{unanswered}"
  std::string diagnostic_says = "";  // words of the diagnostic, with the same stand-ins
  // For a Windows program, words its diagnostic must hold instead (none: not checked).
  std::string windows_diagnostic_says = "";
  // The shared HTTP rules word this failure: both programs say `diagnostic_says`.
  bool same_words_on_windows = false;
  // Words of the hint on the line after the diagnostic, for each program (none:
  // no hint). A failed request of a build without a site of its own asks for
  // "site" instead.
  const char* hint_says = nullptr;
  const char* windows_hint_says = nullptr;
  // Set where Wine's WinHTTP is known to let the fault pass: names the gap.
  const char* unnoticed_under_wine = nullptr;
  // Parts of a password in `env` that no message may show, beside kCredentials.
  std::vector<std::string> secrets = {};
};

void serve(FakeSite& site, Response r) { site.serve(page_path(kCode), std::move(r)); }

// The words of the hints for a proxy that takes no connection, a wait that
// ran out, and a build without a site.
constexpr const char* kProxyHint = "无法连接代理服务器";
constexpr const char* kTimeHint = "没有在限定的时间内应答";
constexpr const char* kNoSiteHint = "没有内置天气预报网站";

const FaultCase kFaultCases[] = {
    {.name = "connection_refused",
     .requests = 0,
     .proxy_to_closed_port = true,
     .diagnostic_says = "cannot connect to proxy {closed}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    {.name = "closed_without_answer",
     .serve = [](FakeSite& s) { serve(s, spoilt_sample(Fault::close_without_answer)); }},
    {.name = "not_http", .serve = [](FakeSite& s) { serve(s, spoilt_sample(Fault::not_http)); }},
    {.name = "body_cut_short",
     .serve = [](FakeSite& s) { serve(s, spoilt_sample(Fault::truncated_body)); }},
    {.name = "chunked_body_cut_short",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(spoilt_sample(Fault::truncated_body),
                            [](Response& r) { r.chunked = true; }));
         },
     .unnoticed_under_wine = "Wine's WinHTTP ends a chunked body without its last chunk as if "
                             "it were whole"},
    {.name = "corrupt_gzip",
     .serve = [](FakeSite& s) { serve(s, spoilt_sample(Fault::corrupt_coding)); }},
    {.name = "corrupt_deflate",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(spoilt_sample(Fault::corrupt_coding),
                            [](Response& r) { r.coding = ContentCoding::deflate; }));
         }},
    // Redirects end after 30: the first request and 30 more.
    {.name = "redirect_loop",
     .serve = [](FakeSite& s) { serve(s, Response::redirect(page_path(kCode))); },
     .requests = 31},
    // Only http and https are followed; the site would answer anything else.
    {.name = "redirect_to_ftp",
     .serve =
         [](FakeSite& s) {
           serve(s, Response::redirect("ftp://127.0.0.1/weather/101010100.shtml"));
           s.serve_default(Response::page(data_file("sample-7d.html")));
         },
     .ftp_proxy_to_site = true},
    {.name = "redirect_to_file",
     .serve = [](FakeSite& s) { serve(s, Response::redirect("file:///etc/hostname")); }},
    // The slow case: it waits out the 20 s stall limit.
    {.name = "never_answers_slow",
     .serve = [](FakeSite& s) { serve(s, spoilt_sample(Fault::never_answer)); },
     .must_end_within = 40s,
     .hint_says = kTimeHint,
     .windows_hint_says = kTimeHint},
    // Trickles: bytes keep coming, too few to make an answer. The stall rule
    // ends each inside the HTTP library's own waits too, where every byte
    // would restart a wait of its own.
    {.name = "trickle_header_byte_every_2_s",
     .serve = [](FakeSite& s) { serve(s, trickle("HTTP/1.1 200 OK\r\nX-Slow: ", "a", 2000)); },
     .must_end_within = 45s,
     .diagnostic_says = "for 20 s",
     .same_words_on_windows = true,
     .hint_says = kTimeHint,
     .windows_hint_says = kTimeHint},
    {.name = "trickle_header_line_every_2_s",
     .serve = [](FakeSite& s) { serve(s, trickle("HTTP/1.1 200 OK\r\n", "X-Line: a\r\n", 2000)); },
     .must_end_within = 45s,
     .diagnostic_says = "for 20 s",
     .same_words_on_windows = true,
     .hint_says = kTimeHint,
     .windows_hint_says = kTimeHint},
    {.name = "trickle_chunk_extension_byte_every_1_s",
     .serve =
         [](FakeSite& s) {
           serve(s, trickle("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;", "a", 1000));
         },
     .must_end_within = 45s,
     .diagnostic_says = "for 20 s",
     .same_words_on_windows = true,
     .hint_says = kTimeHint,
     .windows_hint_says = kTimeHint},
    {.name = "body_over_cap",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(Response{}, [](Response& r) { r.filler_size = kOverCap; }));
         },
     // libcurl refuses the length as announced; WinHTTP reads up to the cap.
     .diagnostic_says = "the server announced a body of \"5242880\" bytes, over the 4 MiB limit",
     .windows_diagnostic_says = "larger than 4 MiB"},
    {.name = "chunked_body_over_cap",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(Response{}, [](Response& r) {
                   r.filler_size = kOverCap;
                   r.chunked = true;
                 }));
         },
     .diagnostic_says = "larger than 4 MiB"},
    {.name = "gzip_body_over_cap_when_decoded",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(Response{}, [](Response& r) {
                   r.filler_size = kOverCap;
                   r.coding = ContentCoding::gzip;
                 }));
         },
     .diagnostic_says = "larger than 4 MiB"},
    {.name = "write_fails_part_way", .request_fails = false, .file_size_limit = 64},
    {.name = "forecast_file_is_a_directory",
     .request_fails = false,
     .forecast_file_is_directory = true,
     .diagnostic_says = "cannot write 天气.txt: opening for writing: it is a directory",
     .same_words_on_windows = true,
     .hint_says = "把这个文件夹改名或移到别处",
     .windows_hint_says = "把这个文件夹改名或移到别处"},
    // A folder that takes no new file gets a writable old file written in
    // place; where the new forecast does not fit, the old one stays whole.
    {.name = "directory_not_writable_size_limit",
     .request_fails = false,
     .file_size_limit = 64,
     .read_only_directory = true,
     .diagnostic_says = "File too large"},
    {.name = "forecast_file_not_writable",
     .request_fails = false,
     .read_only_forecast_file = true,
     .diagnostic_says = "cannot write 天气.txt: opening for writing: the file is read-only",
     .same_words_on_windows = true,
     .hint_says = "运行 chmod u+w 天气.txt 让它可写",
     .windows_hint_says = "取消勾选“只读”"},
    {.name = "flush_to_disk_fails",
     .request_fails = false,
     .fsync_shim = "eio",
     .diagnostic_says = "flushing to disk"},

    // The body cap's edge, and proxies: the line says what went wrong in the
    // user's terms, and never shows a user name or password.
    {.name = "gzip_body_one_byte_over_cap",
     .serve =
         [](FakeSite& s) {
           serve(s, changed(Response{}, [](Response& r) {
                   r.filler_size = kCap + 1;
                   r.coding = ContentCoding::gzip;
                 }));
         },
     .diagnostic_says = "larger than 4 MiB"},
    {.name = "proxy_with_credentials_refuses",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3cr3t@{closed}"},
     .diagnostic_says = "cannot connect to proxy {closed}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    {.name = "upper_case_proxy_with_credentials_refuses",
     .requests = 0,
     .env = {"HTTP_PROXY=http://alice:s3cr3t@{closed}"},
     .diagnostic_says = "cannot connect to proxy {closed}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    // The slow one: it waits out the 10 s connect limit.
    {.name = "proxy_never_answers",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3cr3t@{unanswered}"},
     .proxy_never_answers = true,
     .diagnostic_says = "cannot connect to proxy {unanswered}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    {.name = "proxy_without_scheme_refuses",
     .requests = 0,
     .env = {"http_proxy=alice:s3cr3t@{closed}"},
     .diagnostic_says = "cannot connect to proxy {closed}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    {.name = "https_proxy_refuses_after_redirect",
     .serve =
         [](FakeSite& s) {
           serve(s, Response::redirect("https://127.0.0.1:9" + page_path(kCode)));
         },
     .env = {"http_proxy=http://{site}", "https_proxy=http://alice:s3cr3t@{closed}"},
     .diagnostic_says = "cannot connect to proxy {closed}",
     .hint_says = kProxyHint,
     .windows_hint_says = kProxyHint},
    // A site that takes the connection and never answers the TLS handshake:
    // named as a handshake, not as a connection, within the 10 s connect limit.
    {.name = "tls_handshake_never_answered_slow",
     .serve =
         [](FakeSite& s) {
           serve(s, Response::redirect("https://127.0.0.1:" + std::to_string(s.port()) +
                                       page_path(kCode)));
         },
     .requests = std::nullopt,
     .must_end_within = 25s,
     .env = {"http_proxy=http://{site}", "https_proxy="},
     .diagnostic_says = "no TLS handshake with {site} within 10 s",
     .same_words_on_windows = true,
     .hint_says = kTimeHint,
     .windows_hint_says = kTimeHint},
    {.name = "proxy_of_unknown_scheme",
     .requests = 0,
     .env = {"http_proxy=foo://alice:s3cr3t@{closed}"},
     .diagnostic_says = "foo://{closed}"},
    {.name = "proxy_with_port_out_of_range",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3cr3t@127.0.0.1:99999"},
     .diagnostic_says = "http://127.0.0.1:99999"},
    // Passwords holding what ends an address, typed as they are or encoded:
    // no part of them shows, whichever way the address is refused.
    {.name = "proxy_password_with_hash",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3#cr3t@{closed}"},
     .secrets = {"s3#", "#cr3t", "cr3t"}},
    {.name = "proxy_password_with_slash",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3/cr3t@{closed}"},
     .secrets = {"s3/", "/cr3t", "cr3t"}},
    {.name = "proxy_password_with_question_mark",
     .requests = 0,
     .env = {"http_proxy=socks5://alice:s3?cr3t@{closed}"},
     .secrets = {"s3?", "?cr3t", "cr3t"}},
    {.name = "proxy_password_encoded",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3%23cr%2F3t@{closed}"},
     .secrets = {"s3%23", "s3#cr", "cr/3t", "cr%2F3t"}},
    // The user information ends at the last '@': nothing after the first shows.
    {.name = "proxy_password_with_at",
     .requests = 0,
     .env = {"http_proxy=carol:p@ss@{closed}"},
     .diagnostic_says = "{closed}",
     .secrets = {"carol", "p@ss", "ss@"}},
    // A compressed body must end its stream, and nothing may follow it but
    // further gzip members. libcurl 7.88 itself takes a cut stream for a whole one.
    {.name = "gzip_cut_mid_stream_with_matching_length",
     .serve =
         [](FakeSite& s) {
           const std::string body = cut_sample(kGzip);
           serve(s,
                 raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip" + with_length(body), body));
         },
     .diagnostic_says = "the gzip body is damaged",
     .same_words_on_windows = true},
    {.name = "gzip_cut_mid_stream_closed_without_length",
     .serve =
         [](FakeSite& s) {
           serve(s, raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip", cut_sample(kGzip)));
         },
     .diagnostic_says = "the gzip body is damaged",
     .same_words_on_windows = true},
    {.name = "deflate_cut_mid_stream_with_matching_length",
     .serve =
         [](FakeSite& s) {
           const std::string body = cut_sample(kZlib);
           serve(s, raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: deflate" + with_length(body),
                               body));
         },
     .diagnostic_says = "the deflate body is damaged",
     .same_words_on_windows = true},
    {.name = "gzip_followed_by_other_bytes",
     .serve =
         [](FakeSite& s) {
           const std::string body =
               compressed(data_file("sample-7d.html").substr(0, 4000), kGzip) + "<p>x</p>";
           serve(s,
                 raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip" + with_length(body), body));
         },
     .diagnostic_says = "the gzip body is damaged",
     .same_words_on_windows = true},
    // Only the codings asked for are undone, whatever the library could do.
    {.name = "zstd_never_asked_for",
     .serve =
         [](FakeSite& s) {
           const std::string body = data_file("sample-7d.html");
           serve(s,
                 raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: zstd" + with_length(body), body));
         },
     .diagnostic_says = "unsupported content encoding \"zstd\"",
     .same_words_on_windows = true},
    {.name = "br_never_asked_for",
     .serve =
         [](FakeSite& s) {
           const std::string body = data_file("sample-7d.html");
           serve(s,
                 raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: br" + with_length(body), body));
         },
     .diagnostic_says = "unsupported content encoding \"br\"",
     .same_words_on_windows = true},
    // A header's value reaches the message only as short printable ASCII.
    {.name = "content_encoding_that_would_drive_the_terminal",
     .serve =
         [](FakeSite& s) {
           const std::string body = data_file("sample-7d.html");
           serve(s, raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: \x1b]0;owned\x07\x1b[2J" +
                                   with_length(body),
                               body));
         },
     .diagnostic_says = "unsupported content encoding (a value not shown)",
     .same_words_on_windows = true,
     .secrets = {"\x1b", "\x07", "owned"}},
    // A proxy port is 1 to 65535, digits only: never another port by wrapping.
    {.name = "proxy_port_wraps_past_65535",
     .requests = 0,
     .env = {"http_proxy=http://alice:s3cr3t@127.0.0.1:{wrapped}"},
     .diagnostic_says = "http_proxy: proxy \"http://127.0.0.1:{wrapped}\": the port is not a "
                        "number from 1 to 65535",
     .same_words_on_windows = true},
    {.name = "proxy_port_with_plus",
     .requests = 0,
     .env = {"HTTP_PROXY=alice:s3cr3t@127.0.0.1:+{site_port}"},
     .diagnostic_says = "proxy \"http://127.0.0.1:+{site_port}\": the port is not a "
                        "number from 1 to 65535",
     .same_words_on_windows = true},
    {.name = "proxy_port_80800",
     .requests = 0,
     .env = {"http_proxy=http://127.0.0.1:80800"},
     .diagnostic_says = "the port is not a number from 1 to 65535",
     .same_words_on_windows = true},
    {.name = "redirect_with_credentials_fails",
     .serve =
         [](FakeSite& s) {
           serve(s, Response::redirect("http://alice:s3cr3t@127.0.0.1:9/moved"));
           s.serve("/moved", Response::with_fault(Fault::truncated_body));
         },
     .requests = 2},
};

class FaultTest : public E2eTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsWithOneDiagnosticAndLeavesTheOldFile) {
  const FaultCase& c = GetParam();
  if (c.read_only_directory) SKIP_FOR_WINDOWS_PROGRAM("directory permission bits");
  if (c.file_size_limit) SKIP_FOR_WINDOWS_PROGRAM("RLIMIT_FSIZE of its own");
  if (c.fsync_shim) SKIP_FOR_WINDOWS_PROGRAM("fsync to replace with a preloaded library");
  // Root writes where permission bits say no; it runs these cases as another
  // user, who is refused like anyone else. Wine reads a file without write
  // permission as read-only whoever runs it.
  const bool as_nobody = (c.read_only_directory || c.read_only_forecast_file) && geteuid() == 0 &&
                         !program_under_test().windows;
  if (std::string why_not; as_nobody && !nobody_can_run_program(why_not)) {
    GTEST_SKIP() << "running as root, which ignores write permission, and " << why_not;
  }
  write_default_config();
  if (c.serve) {
    c.serve(site_);
  } else {
    serve_page(data_file("sample-7d.html"));
  }
  if (c.forecast_file_is_directory) {
    fs::create_directory(path(kForecastFileName));
    write_bytes(path(kForecastFileName) / "keep.txt", kOld);
  } else {
    write_file(kForecastFileName, kOld);
  }
  if (as_nobody) {
    // The other user owns everything, as a user running the program would.
    for (const fs::path& p : {dir_, path(kConfigFileName), path(kForecastFileName)}) {
      ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0) << p;
    }
  }
  if (c.read_only_directory) fs::permissions(dir_, fs::perms(0555));
  if (c.read_only_forecast_file) fs::permissions(path(kForecastFileName), fs::perms(0444));
  ClosedPort closed;

  RunOptions options{.file_size_limit = c.file_size_limit,
                     .time_limit = c.must_end_within + 5s,
                     .as_nobody = as_nobody};
  if (c.proxy_to_closed_port) options.http_proxy = closed.url();
  if (c.ftp_proxy_to_site) options.env.push_back("ftp_proxy=" + site_.proxy_url());
  if (c.fsync_shim) options.env = fsync_shim_env(c.fsync_shim);
  if (!c.env.empty()) options.http_proxy = "";
  std::map<std::string, std::uint16_t> ports{{"site", site_.port()}, {"closed", closed.port()}};
  std::optional<UnansweredPort> unanswered;
  if (c.proxy_never_answers) ports["unanswered"] = unanswered.emplace().port();
  const auto with_port_numbers = [&](std::string text) {
    for (const auto& [key, number] :
         {std::pair{std::string("{site_port}"), std::uint32_t{site_.port()}},
          std::pair{std::string("{wrapped}"), site_.port() + 65536u}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;) {
        text.replace(at, key.size(), std::to_string(number));
      }
    }
    return with_ports(text, ports);
  };
  for (const std::string& e : c.env) options.env.push_back(with_port_numbers(e));
  const RunResult r = run(options);
  if (c.read_only_directory) fs::permissions(dir_, fs::perms(0755));

  if (c.unnoticed_under_wine && program_under_test().windows && r.exit_status == 0) {
    GTEST_SKIP() << c.unnoticed_under_wine;
  }
  RecordProperty("diagnostic", r.err);
  EXPECT_EQ(r.exit_status, 1) << "signal " << r.term_signal;
  const char* hint = program_under_test().windows ? c.windows_hint_says : c.hint_says;
  if (c.request_fails && kBuildHasNoSite) hint = kNoSiteHint;
  const auto hint_at = r.err.find("\ntianqi: 提示：");
  EXPECT_EQ(hint_at != std::string::npos, hint != nullptr) << r.err;
  if (hint != nullptr && hint_at != std::string::npos) {
    EXPECT_NE(r.err.find(hint, hint_at), std::string::npos) << r.err;
  }
  EXPECT_TRUE(
      is_one_diagnostic(r.err.substr(0, hint_at == std::string::npos ? hint_at : hint_at + 1)));
  const std::string says = with_port_numbers(
      program_under_test().windows && !c.same_words_on_windows ? c.windows_diagnostic_says
                                                               : c.diagnostic_says);
  EXPECT_NE(r.err.find(says), std::string::npos) << "no \"" << says << "\" in: " << r.err;
  std::vector<std::string> secrets(std::begin(kCredentials), std::end(kCredentials));
  secrets.insert(secrets.end(), c.secrets.begin(), c.secrets.end());
  for (const std::string& secret : secrets) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
  }
  EXPECT_EQ(r.out, join_lines(c.request_fails ? preamble() : with_sample_entries(preamble())));
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
  if (c.forecast_file_is_directory) {
    ASSERT_TRUE(fs::is_directory(path(kForecastFileName)));
    std::vector<std::string> inside;
    for (const auto& e : fs::directory_iterator(path(kForecastFileName))) {
      inside.push_back(e.path().filename().string());
    }
    EXPECT_EQ(inside, Lines{"keep.txt"});
    EXPECT_EQ(read_bytes(path(kForecastFileName) / "keep.txt"), kOld);
  } else {
    EXPECT_EQ(read_file(kForecastFileName), kOld);
  }
  if (c.requests) {
    EXPECT_EQ(site_.requests().size(), *c.requests);
  }
  EXPECT_LT(r.elapsed, c.must_end_within);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run stopped from outside while the new file is being written leaves the
// old file and no temporary file, and ends as the signal would; a signal the
// caller ignores stays ignored.
struct SignalCase {
  const char* name;
  int signal;
  bool ignored;  // ignored when the program starts, as under nohup
};

const SignalCase kSignalCases[] = {
    {"interrupt", SIGINT, false},
    {"terminate", SIGTERM, false},
    {"hang_up", SIGHUP, false},
    {"hang_up_ignored", SIGHUP, true},
};

class InterruptedWriteTest : public E2eTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(InterruptedWriteTest, LeavesNoTemporaryFile) {
  SKIP_FOR_WINDOWS_PROGRAM("POSIX signals");
  const SignalCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  write_file(kForecastFileName, kOld);

  RunOptions options{.env = fsync_shim_env("signal:" + std::to_string(c.signal))};
  if (c.ignored) options.ignored_signals = {c.signal};
  const RunResult r = run(options);

  EXPECT_EQ(r.out, join_lines(with_sample_entries(preamble())));
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
  if (c.ignored) {
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  } else {
    EXPECT_EQ(r.term_signal, c.signal) << "exit status " << r.exit_status << ", " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(kForecastFileName), kOld);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriteTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output is flushed line by line, so on a shared terminal the
// diagnostic comes after everything printed before the failure.
TEST_F(E2eTest, DiagnosticFollowsTheLinesPrintedBeforeIt) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  ClosedPort closed;
  struct {
    const char* name;
    RunOptions options;
    Lines before;
  } cases[] = {
      {"request_fails", {.http_proxy = closed.url(), .merge_output = true}, preamble()},
      {"write_fails",
       {.file_size_limit = 64, .merge_output = true},
       with_sample_entries(preamble())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // RLIMIT_FSIZE reaches Wine's own files as well as the program's.
    if (c.options.file_size_limit && program_under_test().windows) continue;
    const RunResult r = run(c.options);
    EXPECT_EQ(r.exit_status, 1);
    const std::string printed = join_lines(c.before);
    ASSERT_TRUE(r.out.starts_with(printed)) << r.out;
    // A failed request of a build without a site adds its hint (FaultTest checks it).
    EXPECT_TRUE(is_one_diagnostic(without_hints(r.out.substr(printed.size()))));
  }
}

// The other side of the body cap: a body of exactly 4 MiB is taken whole.
// Its one day entry comes last, ending with the body's last byte, so a body
// cut short by even one byte gives another line.
TEST_F(E2eTest, BodyOfExactlyTheCapIsReadToItsLastByte) {
  const std::string entry =
      "<ul class=\"t clearfix\"><li class=\"sky\"><h1>d1</h1><p class=\"wea\">fine</p>"
      "<p class=\"tem\"><span>11</span>/<i>-4</i></p>"
      "<p class=\"win\"><em><span title=\"N\"></span></em><i>12";
  Response response = Response::page(entry);
  response.filler_size = kCap - entry.size();
  response.coding = ContentCoding::gzip;
  serve(site_, response);
  write_default_config();
  write_file(kForecastFileName, kOld);

  // Parsing 64 MiB takes seconds, and many more in a sanitizer build.
  const RunResult r = run({.time_limit = 90s});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Lines expected = preamble();
  expected.push_back("成功获取: d1, fine, 11/-4, N, 12");
  EXPECT_EQ(r.out, join_lines(expected));
  EXPECT_EQ(read_file(kForecastFileName), file_text({"[天气预报]", "d1 fine 11/-4 N 12"}));
}

}  // namespace
}  // namespace tianqi::test
