/*
 * Picks the first locale setting that is not empty, cuts the character set out of it and compares
 * the folded spelling with "utf8"; the process-wide form feeds the same check from the
 * environment.
 */
#include "platform/terminal_locale.h"

#include <cstdlib>
#include <string>

namespace querno::platform {
namespace {

// Lower case, without '-' and '_': "UTF-8", "utf8" and "Utf_8" all give "utf8".
std::string normalised(std::string_view charset) {
  std::string result;
  for (char c : charset) {
    if (c == '-' || c == '_') continue;
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

std::string_view charset_of(std::string_view locale) {
  std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = locale.substr(dot + 1);
  // Without an '@' the count is npos and substr keeps the whole rest; "de_DE.utf8@euro" gives
  // "utf8".
  return rest.substr(0, rest.find('@'));
}

// An unset variable and one set to nothing both come out empty, so the next in precedence decides.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

bool locale_is_utf8(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang) {
  std::string_view locale = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
  std::string_view charset = charset_of(locale);
  return charset.empty() || normalised(charset) == "utf8";
}

bool environment_is_utf8() {
  return locale_is_utf8(variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG"));
}

}  // namespace querno::platform
