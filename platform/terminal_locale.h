// Whether the terminal takes UTF-8, judged by the locale settings.
#pragma once

#include <string_view>

namespace querno::platform {

// Decides from the values of LC_ALL, LC_CTYPE and LANG (empty when unset), in
// that order of precedence: the first one that is set names the locale. The
// terminal counts as UTF-8 unless that locale names a character set (the part
// after '.', up to an '@') other than UTF-8. So "C", "POSIX", a locale
// without a character set and no setting at all count as UTF-8, which is what
// today's terminals speak; "de_DE.ISO-8859-1" does not.
bool locale_is_utf8(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang);

// locale_is_utf8 of this process's environment.
bool environment_is_utf8();

}  // namespace querno::platform
