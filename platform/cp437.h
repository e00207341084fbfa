// The PC code page 437, shown on a UTF-8 terminal.
#pragma once

#include <string>
#include <string_view>

namespace querno::platform {

// The UTF-8 form of the glyph of CP437 byte `byte`. Bytes 1..31 and 127 give
// their pictures (☺ ☻ ♥ ... ⌂); 0 gives a blank.
std::string_view cp437_glyph(unsigned char byte);

// `bytes` as UTF-8 glyphs. With `controls_as_glyphs` false, the bytes below 32
// and 127 pass through unchanged (so that CR, LF, TAB and BEL keep acting).
std::string cp437_to_utf8(std::string_view bytes, bool controls_as_glyphs);

}  // namespace querno::platform
