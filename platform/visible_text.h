// Host names and other outside text in the programs' messages.
#pragma once

#include <string>
#include <string_view>

namespace querno::platform {

// `text` with every byte that a terminal could take for a control shown as
// \xNN, so that a name in a message cannot act on the terminal: the C0
// controls (below 32) and 127; the C1 controls U+0080 to U+009F in their
// UTF-8 form (C2 80 to C2 9F, both bytes shown); and a byte from 0x80 to
// 0x9F that is no part of a well-formed UTF-8 sequence, which a terminal of
// 8-bit controls reads as one. Every other byte is kept, so that UTF-8 text
// reads as it is and other bytes of 0xA0 and above stay as they were.
std::string visible_text(std::string_view text);

}  // namespace querno::platform
