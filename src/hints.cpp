/*
 * Builds the hint sentences shown to the user and chooses which ones suit a run that ended without
 * a forecast. Most functions only set a file name, code or encoding into fixed wording. The
 * choosing starts in for_no_forecast, which looks at the failure or the answer and then,
 * separately, at the city code, where city_code_for picks the wording. The catalogue calls the
 * same functions with sample arguments, so its texts follow any change made here. No function
 * changes shared state, so they can be called in any order.
 */
#include "hints.h"

#include "config/city_codes.h"
#include "text/ascii.h"

namespace tianqi::hints {
namespace {

// Where proxies are set: the variables on every system, and Windows' own settings.
constexpr std::string_view kProxySettings =
    "环境变量 http_proxy、https_proxy、all_proxy，Windows 上还有“设置 > 网络和 Internet > 代理”";

// How to type a half-width sign with a Chinese input method.
constexpr std::string_view kTypeHalfWidth = "输入时请切换到英文输入法，或按 Shift+空格 切换到半角";

// Returns a full sentence with its own closing mark, so callers put it last and add nothing after
// it.
std::string notepad_save_as(std::string_view save_as) {
  return "请在记事本中选“文件 > 另存为”，把编码改为“" + std::string(save_as) + "”后保存。";
}

// The full-width digit ("１", U+FF11) a UTF-8 sequence starts with, as its value.
std::optional<char> full_width_digit(std::string_view text) {
  // The length test comes first because text[2] is read below. A match covers exactly three bytes,
  // the number half_width_code then removes.
  if (text.size() < 3 || text.substr(0, 2) != "\xEF\xBC") return std::nullopt;
  // Plain char may be signed, which would make bytes such as 0x95 negative and fail the range
  // test.
  const auto last = static_cast<unsigned char>(text[2]);
  if (last < 0x90 || last > 0x99) return std::nullopt;
  // For the bytes EF BC 95 this is '0' + (0x95 - 0x90), which is '5'.
  return static_cast<char>('0' + (last - 0x90));
}

}  // namespace

std::string config_saved_with_txt_extension() {
  return "这里有 opconfig.ini.txt：文件资源管理器隐藏了文件的扩展名。请把它重命名为 opconfig.ini"
         "（去掉末尾的 .txt），如在命令提示符中运行 ren opconfig.ini.txt opconfig.ini。";
}

// Finds the first name that differs from the wanted one but equals it once both are lowered. With
// "locity" wanted, the sections "locity" and "Locity" give "Locity": the exact match is passed
// over, as it needs no hint.
std::optional<std::string> section_in_other_case(const std::vector<std::string>& sections,
                                                 std::string_view wanted) {
  const std::string lower = ascii::to_lower(wanted);
  for (const std::string& name : sections) {
    if (name != wanted && ascii::to_lower(name) == lower) return name;
  }
  return std::nullopt;
}

std::string section_names_are_case_sensitive(std::string_view found, std::string_view wanted) {
  return "节名区分大小写：请把 [" + std::string(found) + "] 改为 [" + std::string(wanted) + "]。";
}

// Searches for whole three-byte sequences. In valid UTF-8 such a match cannot begin inside another
// character, so no decoding is needed.
bool has_full_width_delimiter(std::string_view line) {
  return line.find("\xEF\xBC\x9D") != std::string_view::npos ||  // ＝ U+FF1D
         line.find("\xEF\xBC\x9A") != std::string_view::npos;    // ： U+FF1A
}

std::string use_ascii_delimiter() {
  return "选项名和值之间请用半角（英文）的 =，如 code = 101010100；全角的 ＝ 或 ： 不算。" +
         std::string(kTypeHalfWidth) + "。";
}

std::string add_the_code_line() {
  return "请在 [locity] 下面加一行 code = 城市代码，如 code = 101010100。";
}

std::string site_is_the_host_alone() {
  return "site 只写网站的域名，如 site = www.weather.com.cn：不写 http://，也不写路径。";
}

// Tests the form only: one or more ASCII digits, of any length. Full-width digits fail, which is
// what leads for_no_forecast on to city_code_for.
bool looks_like_city_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    if (!ascii::is_digit(c)) return false;
  }
  return true;
}

// Rewrites a code made of digits in either width, so "１０1" gives "101". Any other character ends
// the attempt with nullopt, and so does a code with no full-width digit, the empty one included,
// because there would be nothing to correct.
std::optional<std::string> half_width_code(std::string_view code) {
  std::string digits;
  bool full_width = false;
  while (!code.empty()) {
    if (ascii::is_digit(code[0])) {
      digits += code[0];
      code.remove_prefix(1);
    } else if (const std::optional<char> digit = full_width_digit(code)) {
      digits += *digit;
      full_width = true;
      // The view must shrink by the whole sequence; removing one byte would leave a continuation
      // byte that matches neither branch.
      code.remove_prefix(3);
    } else {
      return std::nullopt;
    }
  }
  if (!full_width) return std::nullopt;
  return digits;
}

// Goes from the most exact advice to the most general: the same digits in half width, then the
// code of a recognised city name, then where to find the number. A code in quotation marks fails
// the first test at the quotation mark.
std::string city_code_for(std::string_view code) {
  if (const std::optional<std::string> digits = half_width_code(code)) {
    return write_half_width_digits(code, *digits);
  }
  if (const std::optional<CityCode> city = capital_named(code)) {
    return code_of_city(city->name, code, city->code);
  }
  return code_is_the_number_in_the_address();
}

// Gives at most two hints, the one on the connection before the one on the code. The result is
// empty when the code is all digits and no branch fits, as with an answer of 404.
std::vector<std::string> for_no_forecast(const NoForecast& run) {
  std::vector<std::string> hints;
  // Tested before the kinds of failure, so a request that timed out with no known site gets the
  // site hint instead of the advice to try later.
  if (run.failure && !run.site_known) {
    hints.push_back(set_the_site());
  } else if (run.failure == http::FailureKind::unreachable) {
    hints.push_back(check_network_and_proxy());
  } else if (run.failure == http::FailureKind::proxy_unreachable) {
    hints.push_back(check_the_proxy());
  } else if (run.failure == http::FailureKind::timed_out) {
    // A 407 counts only when no failure is set and the answer came through a proxy; the same
    // number from the site itself gets no login hint.
    hints.push_back(try_again_later());
  } else if (!run.failure && run.answer.code == 407 && run.answer.through_proxy) {
    hints.push_back(give_the_proxy_a_login());
  }
  // Stands outside the chain so that a malformed code is reported along with a network problem,
  // not hidden by it.
  if (!looks_like_city_code(run.code)) hints.push_back(city_code_for(run.code));
  return hints;
}

// Repeats the value as the user wrote it beside the number to replace it with, so the line to edit
// can be recognised.
std::string code_of_city(std::string_view city, std::string_view written, std::string_view code) {
  const std::string number(code);
  return std::string(city) + " 在中国天气网的城市代码是 " + number +
         "：把 code = " + std::string(written) + " 改为 code = " + number + "。";
}

std::string write_half_width_digits(std::string_view written, std::string_view code) {
  return "城市代码要用半角数字来写：把 code = " + std::string(written) +
         " 改为 code = " + std::string(code) + "。" + std::string(kTypeHalfWidth) + "。";
}

std::string code_is_the_number_in_the_address() {
  return "code 是城市预报页面地址末尾 /weather/数字.shtml 中的那串数字（如 101010100）："
         "不加引号，也不写城市名。在中国天气网（www.weather.com.cn）的搜索框中输入城市名，"
         "打开的城市页面的地址中就有这串数字。";
}

// The unreachable kind alone does not say which setting is at fault, so the text lists the
// network, the spelling of site and the proxy.
std::string check_network_and_proxy() {
  return "请检查网络连接、opconfig.ini 中 site 的拼写（如 site = "
         "www.weather.com.cn），以及代理设置（" +
         std::string(kProxySettings) + "）是否正确。";
}

std::string check_the_proxy() {
  return "无法连接代理服务器：请检查代理设置（" + std::string(kProxySettings) +
         "）中的地址和端口，以及代理程序是否在运行；不用代理时请删除这些设置。";
}

std::string try_again_later() {
  return "网站或代理没有在限定的时间内应答：请检查网络连接和代理设置，稍后再运行一次。";
}

// Covers a missing login and a wrong one, since a proxy can answer 407 to both.
std::string give_the_proxy_a_login() {
  return "代理服务器要求登录：请在代理地址中写上用户名和密码，写成 "
         "http://用户名:密码@主机:端口，如环境变量 http_proxy=http://用户名:密码@主机:端口；"
         "已经写上的，请检查用户名和密码是否正确。";
}

std::string set_the_site() {
  return "这个 tianqi 没有内置天气预报网站：请在 opconfig.ini 的 [locity] 下面加一行 "
         "site = www.weather.com.cn。";
}

std::string notepad_byte_order_mark(std::string_view save_as) {
  return "这个文件是用记事本的“带有 BOM 的 UTF-8”编码保存的：" + notepad_save_as(save_as);
}

std::string notepad_invalid_bytes(std::string_view save_as) {
  return "这个文件中有“" + std::string(save_as) +
         "”编码读不了的字节（多半是用别的编码保存的中文）：" + notepad_save_as(save_as);
}

std::string remove_byte_order_mark(std::string_view codeset) {
  return "这个文件的开头有字节顺序标记（BOM）：请把它另存为不带 BOM 的 " + std::string(codeset) +
         " 文本。";
}

// The first argument names the encoding to save in; the second is a complete setting to run under,
// such as LC_ALL=zh_CN.GB18030, and not just a locale name.
std::string locale_invalid_bytes(std::string_view codeset, std::string_view other_locale) {
  const std::string name(codeset);
  return "这个文件中有 " + name + " 编码读不了的字节：请把它另存为 " + name +
         " 文本，或在与文件编码相同的 locale 下运行 tianqi（如 " + std::string(other_locale) +
         "）。";
}

std::string notepad_unicode(std::string_view save_as) {
  return "这个文件是用记事本的“Unicode”编码（新版记事本叫“UTF-16 LE”）保存的：" +
         notepad_save_as(save_as);
}

std::string clear_read_only_in_properties(std::string_view file_name) {
  return std::string(file_name) +
         " 是只读文件：在文件资源管理器中右键点击它，选择“属性”，取消勾选“只读”，然后再运行一次。";
}

std::string make_writable_with_chmod(std::string_view file_name) {
  const std::string name(file_name);
  return name + " 是只读文件：运行 chmod u+w " + name + " 让它可写，然后再运行一次。";
}

std::string close_the_program_holding(std::string_view file_name) {
  return std::string(file_name) +
         " 正被另一个程序打开：关闭打开它的程序（如编辑器、Excel）后再运行一次。";
}

std::string move_the_folder_away(std::string_view file_name) {
  return std::string(file_name) +
         " 是一个文件夹，不是文件：把这个文件夹改名或移到别处，然后再运行一次。";
}

// Tells the user that the copy was neither used nor will be deleted, so it fits only where the
// caller leaves that file alone.
std::string copy_not_made_here(std::string_view copy) {
  return std::string(copy) +
         " 不是 tianqi "
         "写文件时留下的副本，所以既没有用它，也不会删除它：如果不需要它，请自己删除。";
}

std::string stale_copy_not_put_back(std::string_view file_name) {
  return std::string(file_name) +
         " 在那次被中止的运行之后已被改动或换成了别的文件，所以保留了它现在的内容，"
         "没有用旧副本覆盖；无需处理。";
}

// Promises that later runs will not overwrite the forecast from this copy; the caller must have
// made that true before showing it.
std::string remove_the_copy(std::string_view copy) {
  return "请自己删除 " + std::string(copy) +
         "（删不掉时请检查它所在文件夹的权限）；以后的运行不会再用它覆盖天气预报。";
}

// Pairs each text with a fragment found in it, so rewording a hint means checking its key too. The
// three city_code_for samples aim at its three outcomes: a city name, full-width digits ("１０１"
// becomes "101") and a quoted code. Entries with posix or windows set to false are marked as not
// belonging to that system; the others keep the defaults.
std::vector<CatalogueEntry> catalogue() {
  return {
      {.key = "ren opconfig.ini.txt opconfig.ini", .text = config_saved_with_txt_extension()},
      {.key = "节名区分大小写", .text = section_names_are_case_sensitive("Locity", "locity")},
      {.key = "全角的 ＝ 或 ：", .text = use_ascii_delimiter()},
      {.key = "加一行 code = 城市代码", .text = add_the_code_line()},
      {.key = "site 只写网站的域名", .text = site_is_the_host_alone()},
      {.key = "在中国天气网的城市代码是", .text = city_code_for("北京市")},
      {.key = "要用半角数字来写", .text = city_code_for("\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91")},
      {.key = "的搜索框中输入城市名", .text = city_code_for("\"101010100\"")},
      {.key = "请检查网络连接、", .text = check_network_and_proxy()},
      {.key = "无法连接代理服务器", .text = check_the_proxy()},
      {.key = "没有在限定的时间内应答", .text = try_again_later()},
      {.key = "代理服务器要求登录", .text = give_the_proxy_a_login()},
      {.key = "没有内置天气预报网站", .text = set_the_site()},
      {.key = "带有 BOM 的 UTF-8", .text = notepad_byte_order_mark("ANSI"), .posix = false},
      {.key = "编码读不了的字节（多半是", .text = notepad_invalid_bytes("ANSI"), .posix = false},
      {.key = "“Unicode”", .text = notepad_unicode("ANSI"), .posix = false},
      {.key = "取消勾选“只读”", .text = clear_read_only_in_properties("天气.txt"), .posix = false},
      {.key = "正被另一个程序打开", .text = close_the_program_holding("天气.txt")},
      {.key = "是一个文件夹，不是文件", .text = move_the_folder_away("天气.txt")},
      {.key = "不带 BOM 的", .text = remove_byte_order_mark("UTF-8"), .windows = false},
      {.key = "locale 下运行",
       .text = locale_invalid_bytes("UTF-8", "LC_ALL=zh_CN.GB18030"),
       .windows = false},
      {.key = "chmod u+w", .text = make_writable_with_chmod("天气.txt"), .windows = false},
      {.key = "写文件时留下的副本", .text = copy_not_made_here(".tianqi-天气.txt.old")},
      {.key = "没有用旧副本覆盖", .text = stale_copy_not_put_back("天气.txt")},
      {.key = "以后的运行不会再用它覆盖", .text = remove_the_copy(".tianqi-天气.txt.old")},
  };
}

}  // namespace tianqi::hints
