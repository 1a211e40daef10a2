// tianqi: keeps a text file with a city's daily weather forecast.

#include "run.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "config_reader.h"
#include "forecast_file.h"
#include "forecast_retrieval.h"
#include "hint.h"
#include "http/status_message.h"
#include "platform/console.h"
#include "platform/line_end.h"
#include "platform/locale.h"
#include "platform/working_directory.h"

namespace {

using tianqi::platform::print_line;

// Set by the build: false while FORECAST_SITE_HOST is a reserved example name.
constexpr bool site_configured = TIANQI_SITE_CONFIGURED != 0;

// What to check after an answer that was no success: the answer's own advice
// where it has some, else the setting this run made the address from.
std::string status_line(const tianqi::http::UnsuccessfulStatus& status) {
  if (!status.advice.empty()) return status.answered + ": " + status.advice;
  if (status.page_missing) return status.answered + ": check \"code\" in opconfig.ini";
  return status.answered + ": check \"code\" in opconfig.ini and the proxy settings";
}

int run() {
  tianqi::ConfigReader config(tianqi::platform::config_encoding());
  const std::string current_directory = tianqi::platform::current_directory();
  print_line("Current working directory: " + current_directory);

  const std::string ini_file_path = "opconfig.ini";
  if (config.read(ini_file_path).empty()) {
    print_line("Failed to read from " + ini_file_path +
               ". Please check the file exists in the current directory.");
    // A file that exists but was not read deserves its cause.
    if (!config.unread_cause().empty()) {
      tianqi::platform::print_error_line("tianqi: " + config.unread_cause());
    }
    return 1;
  }
  print_line("Successfully read from " + ini_file_path);

  std::string code;
  try {
    code = config.get("locity", "code");
  } catch (const tianqi::NoSectionError&) {
    print_line("[locity] section not found in the ini file.");
    return 1;
  } catch (const tianqi::NoOptionError&) {
    print_line("code option not found in the [locity] section.");
    return 1;
  }

  const std::string url = "http://" FORECAST_SITE_HOST "/weather/" + code + ".shtml";
  print_line("Constructed URL: " + url);

  tianqi::ForecastRetrieval retrieval;
  try {
    retrieval = tianqi::get_weather_forecast(url);
  } catch (const std::exception& error) {
    if (site_configured) throw;
    // Only a proxy can answer for a reserved host: name the build setting.
    throw std::runtime_error(std::string(error.what()) +
                             " (this build has no forecast site configured: build it with "
                             "-DFORECAST_SITE_HOST=<the forecast website's host>)");
  }
  const auto& [forecasts, status] = retrieval;
  if (forecasts.empty()) {
    print_line("没有获取到任何天气预报信息");
    // The run still ends as it does; standard error says why the page held nothing.
    if (const auto why = tianqi::http::unsuccessful_status(status, url)) {
      tianqi::platform::print_error_line("tianqi: " + status_line(*why));
    }
  } else {
    for (const std::string& note : tianqi::write_forecast_file(
             tianqi::forecast_file_name, forecasts, tianqi::platform::native_line_end())) {
      tianqi::platform::print_error_line("tianqi: " + note);
    }
  }
  return 0;
}

// The last word of a failed run, so it must not fail itself.
void report_failure(std::string_view what) noexcept {
  try {
    tianqi::platform::print_error_line("tianqi: " + std::string(what));
  } catch (...) {
    tianqi::platform::print_error_line("tianqi: out of memory while reporting a failure");
  }
}

// How to put the failure right, on the line after it.
void report_failure_hint(std::string_view hint) noexcept {
  try {
    tianqi::platform::print_error_line(tianqi::hint_line(hint));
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
    tianqi::platform::check_output();
    return status;
  } catch (const tianqi::FixableError& error) {
    report_failure(error.what());
    if (!error.hint().empty()) report_failure_hint(error.hint());
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure("unexpected failure");
  }
  return 1;
}
