// Host names and other outside text in the programs' messages.
#pragma once

#include <string>
#include <string_view>

namespace querno::platform {

// `text` with every control character (below 32, or 127) shown as \xNN, so
// that a name in a message cannot act on the terminal. Every other byte is
// kept.
std::string visible_text(std::string_view text);

}  // namespace querno::platform
