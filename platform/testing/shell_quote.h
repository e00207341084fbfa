// Quoting for command lines that tests hand to /bin/sh.
#pragma once

#include <string>
#include <string_view>

namespace querno::testing {

// `text` as one word for /bin/sh: in single quotes, each single quote of the
// text written as '\''. Every byte but NUL comes through unchanged.
std::string shell_quoted(std::string_view text);

}  // namespace querno::testing
