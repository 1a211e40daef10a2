// tianqi: keeps a text file with a city's daily weather forecast.

#include "run.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config_encoding.h"
#include "config/config_reader.h"
#include "console/console.h"
#include "console/window_at_exit.h"
#include "encoding/codec.h"
#include "forecast/forecast_file.h"
#include "forecast/forecast_retrieval.h"
#include "hints.h"
#include "http/site_host.h"
#include "http/status_message.h"
#include "platform/line_end.h"
#include "platform/locale.h"
#include "platform/working_directory.h"
#include "text/control_characters.h"

namespace {

using tianqi::console::print_line;

// Set by the build: false while FORECAST_SITE_HOST is a reserved example name.
// The "site" setting of opconfig.ini, where present, takes its place.
constexpr bool site_configured = TIANQI_SITE_CONFIGURED != 0;

// What to check after an answer that was no success: the answer's own advice
// where it has some, else the setting this run made the address from.
std::string status_line(const tianqi::http::UnsuccessfulStatus& status) {
  if (!status.advice.empty()) return status.answered + ": " + status.advice;
  if (status.page_missing) return status.answered + ": check \"code\" in opconfig.ini";
  return status.answered + ": check \"code\" in opconfig.ini and the proxy settings";
}

// A hint after a fixed message on standard output; the message stays as it is.
void print_hint(std::string_view hint) {
  tianqi::console::print_error_line(tianqi::hint_line(hint));
}

// The host named by "site" in [locity], or nullopt where the option is absent.
// A value that is no host is refused before any request.
std::optional<std::string> configured_site(const tianqi::ConfigReader& config) {
  std::string site;
  try {
    site = config.get("locity", "site");
  } catch (const tianqi::NoOptionError&) {
    return std::nullopt;
  }
  if (!tianqi::http::is_site_host(site)) {
    throw tianqi::ConfigError(config.location("locity", "site") + ": option \"site\" is \"" + site +
                                  "\", which is not a host; write the forecast website's host "
                                  "alone, without \"http://\" or a path: " +
                                  tianqi::http::site_host_forms(),
                              tianqi::hints::site_is_the_host_alone());
  }
  return site;
}

// Only a proxy can answer for a reserved host: name the setting that is missing.
std::string without_site(const std::exception& error) {
  return std::string(error.what()) +
         " (this build has no forecast site configured: set \"site\" in "
         "the [locity] section of opconfig.ini to the forecast website's "
         "host; packagers: build with -DFORECAST_SITE_HOST=<host>)";
}

// Steps 2 and 3: read opconfig.ini, saying why where a file that exists was
// not read. False when the run ends here.
bool read_configuration(tianqi::ConfigReader& config, const std::string& ini_file_path) {
  if (!config.read(ini_file_path).empty()) {
    print_line("Successfully read from " + ini_file_path);
    return true;
  }
  print_line("Failed to read from " + ini_file_path +
             ". Please check the file exists in the current directory.");
  // A file that exists but was not read deserves its cause.
  if (!config.unread_cause().empty()) {
    tianqi::console::print_error_line("tianqi: " + config.unread_cause());
  } else if (std::error_code error;
             std::filesystem::is_regular_file(ini_file_path + ".txt", error)) {
    print_hint(tianqi::hints::config_saved_with_txt_extension());
  }
  return false;
}

// Step 4: "code" of [locity], or nullopt when the run ends with a missing
// section's or option's message.
std::optional<std::string> city_code(const tianqi::ConfigReader& config) {
  try {
    return config.get("locity", "code");
  } catch (const tianqi::NoSectionError&) {
    print_line("[locity] section not found in the ini file.");
    if (const auto found = tianqi::hints::section_in_other_case(config.section_names(), "locity")) {
      print_hint(tianqi::hints::section_names_are_case_sensitive(*found, "locity"));
    }
  } catch (const tianqi::NoOptionError&) {
    print_line("code option not found in the [locity] section.");
    print_hint(tianqi::hints::add_the_code_line());
  }
  return std::nullopt;
}

// The working directory as text: a POSIX file name is bytes, which read as
// text in the locale's codeset.
std::string working_directory() {
  const tianqi::platform::DirectoryName name = tianqi::platform::current_directory();
  if (name.utf8) return name.bytes;
  return tianqi::encoding::decode_lossy(name.bytes, tianqi::platform::config_codeset());
}

// Step 6: the page's day entries. A failed request ends the run with the
// hints a run without a forecast gets (hints::for_no_forecast).
tianqi::ForecastRetrieval retrieve(const std::string& url, const std::string& code,
                                   bool site_known) {
  try {
    return tianqi::get_weather_forecast(url);
  } catch (const std::exception& error) {
    const auto* request = dynamic_cast<const tianqi::http::RequestError*>(&error);
    const auto kind = request != nullptr ? request->kind() : tianqi::http::FailureKind::other;
    throw tianqi::FixableError(site_known ? std::string(error.what()) : without_site(error),
                               tianqi::hints::for_no_forecast({code, site_known, kind}));
  }
}

// Step 7 without a forecast: the message, then why the page held nothing and
// what to check.
void report_no_forecast(const std::string& url, const std::string& code, bool site_known,
                        const tianqi::http::Status& status) {
  print_line("没有获取到任何天气预报信息");
  // The run still ends as it does; standard error says why the page held nothing.
  if (const auto why = tianqi::http::unsuccessful_status(status, url)) {
    tianqi::console::print_error_line("tianqi: " + status_line(*why));
  }
  for (const std::string& hint :
       tianqi::hints::for_no_forecast({code, site_known, std::nullopt, status})) {
    print_hint(hint);
  }
}

int run() {
  tianqi::ConfigReader config(tianqi::config_encoding());
  // Names from outside may hold bytes that drive a terminal.
  const std::string current_directory = tianqi::replace_control_characters(working_directory());
  print_line("Current working directory: " + current_directory);

  if (!read_configuration(config, "opconfig.ini")) return 1;
  const std::optional<std::string> code = city_code(config);
  if (!code) return 1;
  const std::optional<std::string> site = configured_site(config);

  const std::string url = tianqi::http::page_url(site.value_or(FORECAST_SITE_HOST), *code);
  print_line("Constructed URL: " + tianqi::replace_control_characters(url));

  const bool site_known = site_configured || site.has_value();
  const auto [forecasts, status] = retrieve(url, *code, site_known);
  if (forecasts.empty()) {
    report_no_forecast(url, *code, site_known, status);
  } else {
    tianqi::write_forecast_file(tianqi::forecast_file_name, forecasts,
                                tianqi::platform::native_line_end(),
                                [](const tianqi::file_replace::FileNote& note) {
                                  tianqi::console::print_error_line("tianqi: " + note.text);
                                  if (!note.hint.empty()) print_hint(note.hint);
                                });
  }
  return 0;
}

// The last word of a failed run, so it must not fail itself.
void report_failure(std::string_view what) noexcept {
  try {
    tianqi::console::print_error_line("tianqi: " + std::string(what));
  } catch (...) {
    tianqi::console::print_error_line("tianqi: out of memory while reporting a failure");
  }
}

// How to put the failure right, on the line after it.
void report_failure_hint(std::string_view hint) noexcept {
  try {
    tianqi::console::print_error_line(tianqi::hint_line(hint));
  } catch (...) {
    // The diagnostic is out; a hint that cannot be built is left out.
  }
}

}  // namespace

int tianqi::run_program() {
  try {
    tianqi::platform::use_environment_locale();
    const int status = run();
    // The forecast file is written by now; lost console lines still fail the run.
    tianqi::console::check_output();
    return status;
  } catch (const tianqi::FixableError& error) {
    report_failure(error.what());
    for (const std::string& hint : error.hints()) report_failure_hint(hint);
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure("unexpected failure");
  }
  return 1;
}

bool tianqi::asks_for_key_at_exit(std::string_view parent_program, bool input_is_console,
                                  bool output_is_console) {
  // Started by a double-click: the window closes with the program, so it
  // stays until the user has read the result.
  if (!console::waits_for_key_at_exit({parent_program, input_is_console, output_is_console})) {
    return false;
  }
  console::print_line(console::press_any_key_line);
  return true;
}
