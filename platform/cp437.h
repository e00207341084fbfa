// The PC code page 437, shown on a UTF-8 terminal.
#pragma once

#include <string>
#include <string_view>

namespace querno::platform {

// The UTF-8 form of the glyph of CP437 byte `byte`. Bytes 1..31 and 127 give
// their pictures (☺ ☻ ♥ ... ⌂); 0 gives a blank.
std::string_view cp437_glyph(unsigned char byte);

// `bytes` as UTF-8 glyphs. With `controls_as_glyphs` false, the controls
// that a console acts on (BEL, BS, TAB, LF, CR) pass through unchanged; every
// other byte, ESC among them, shows as its glyph, so that text can never send
// the terminal a control sequence.
std::string cp437_to_utf8(std::string_view bytes, bool controls_as_glyphs);

// `bytes` with every byte of 128 and above as the UTF-8 of its glyph, the
// others as they are: a text typed on a UTF-8 terminal, which the keys gave
// as CP437, in the bytes that the terminal sent, as a command line holds them.
std::string upper_half_to_utf8(std::string_view bytes);

// `bytes` for a terminal that does not take UTF-8: the same bytes, except
// that the controls a console does not act on (the rest of C0, DEL, C1) become
// "?".
std::string bytes_for_plain_terminal(std::string_view bytes);

}  // namespace querno::platform
