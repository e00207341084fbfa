#include "platform/terminal_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "platform/ascii_case.h"

namespace querno::platform {
namespace {

// Upper case, without '-' and '_': "UTF-8", "utf8" and "Utf_8" all give "UTF8".
std::string normalised(std::string_view charset) {
  std::string result;
  for (char c : charset) {
    if (c == '-' || c == '_') continue;
    result.push_back(ascii_upper(c));
  }
  return result;
}

}  // namespace

bool codeset_is_utf8(std::string_view codeset) { return normalised(codeset) == "UTF8"; }

bool environment_is_utf8() {
  // The C library's own decision, after which the program's locale is put
  // back: nothing else in the program depends on the user's LC_CTYPE.
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 = setlocale(LC_CTYPE, "") != nullptr && codeset_is_utf8(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace querno::platform
