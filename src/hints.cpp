#include "hints.h"

#include "ascii.h"

namespace tianqi::hints {

std::string config_saved_with_txt_extension() {
  return "这里有 opconfig.ini.txt：资源管理器隐藏了文件的扩展名，请把它重命名为 opconfig.ini"
         "（去掉末尾的 .txt）";
}

std::optional<std::string> section_in_other_case(const std::vector<std::string>& sections,
                                                 std::string_view wanted) {
  const std::string lower = ascii::to_lower(wanted);
  for (const std::string& name : sections) {
    if (name != wanted && ascii::to_lower(name) == lower) return name;
  }
  return std::nullopt;
}

std::string section_names_are_case_sensitive(std::string_view found, std::string_view wanted) {
  return "节名区分大小写：请把 [" + std::string(found) + "] 改为 [" + std::string(wanted) + "]";
}

bool has_full_width_delimiter(std::string_view line) {
  return line.find("\xEF\xBC\x9D") != std::string_view::npos ||  // ＝ U+FF1D
         line.find("\xEF\xBC\x9A") != std::string_view::npos;    // ： U+FF1A
}

std::string use_ascii_delimiter() {
  return "选项名和值之间请用半角（英文）的 =，如 code = 101010100；全角的 ＝ 或 ： 不算";
}

bool looks_like_city_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    if (!ascii::is_digit(c)) return false;
  }
  return true;
}

std::string code_is_the_number_in_the_address() {
  return "code 是城市预报页面地址末尾 /weather/数字.shtml 中的那串数字（如 101010100）："
         "不加引号，也不写城市名";
}

std::string check_network_and_proxy() {
  return "请检查网络连接，以及代理设置（http_proxy、https_proxy、all_proxy 等变量）是否正确";
}

std::string notepad_unicode(std::string_view save_as) {
  return "这个文件是用记事本的“Unicode”编码（新版记事本叫“UTF-16 LE”）保存的：请在记事本中选"
         "“文件 > 另存为”，把编码改为“" +
         std::string(save_as) + "”后保存";
}

std::string clear_read_only_in_properties(std::string_view file_name) {
  return std::string(file_name) +
         " 是只读文件：在资源管理器中右键点击它，选择“属性”，取消勾选“只读”，然后再运行一次。";
}

std::string make_writable_with_chmod(std::string_view file_name) {
  const std::string name(file_name);
  return name + " 是只读文件：运行 chmod u+w " + name + " 让它可写，然后再运行一次。";
}

std::string close_the_program_holding(std::string_view file_name) {
  return std::string(file_name) +
         " 正被另一个程序打开：关闭打开它的程序（如编辑器、Excel）后再运行一次。";
}

std::string copy_not_made_here(std::string_view copy) {
  return std::string(copy) +
         " 不是 tianqi "
         "写文件时留下的副本，所以既没有用它，也不会删除它：如果不需要它，请自己删除。";
}

std::string stale_copy_not_put_back(std::string_view file_name) {
  return std::string(file_name) +
         " 在那次被中止的运行之后已被改动或换成了别的文件，所以保留了它现在的内容，没有用旧副本覆盖"
         "；"
         "无需处理。";
}

std::string remove_the_copy(std::string_view copy) {
  return "请自己删除 " + std::string(copy) +
         "（删不掉时请检查它所在文件夹的权限）；以后的运行不会再用它覆盖天气预报。";
}

}  // namespace tianqi::hints
