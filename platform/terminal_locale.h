// Whether the terminal takes UTF-8, judged by the locale settings.
#pragma once

#include <string_view>

namespace querno::platform {

// True when `codeset`, a character set name as nl_langinfo(CODESET) gives
// it, names UTF-8 ("UTF-8", "utf8" and "Utf_8" alike).
bool codeset_is_utf8(std::string_view codeset);

// Whether the character set of this process's locale is UTF-8, decided as the
// C library decides it for setlocale(LC_CTYPE, ""): LC_ALL, LC_CTYPE and LANG
// in that order of precedence, and the C locale (ASCII, so not UTF-8) when
// none is set or the locale they name is not installed. The locale of the
// process is put back afterwards.
bool environment_is_utf8();

}  // namespace querno::platform
