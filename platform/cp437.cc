/*
 * Converts CP437 bytes for output through one table of 256 UTF-8 glyphs, indexed by the byte. The
 * functions differ in which bytes skip the table: the console's controls when the caller asks for
 * that, or the whole lower half. The form for a plain terminal uses no glyphs and only replaces
 * the controls that a console does not act on.
 */
#include "platform/cp437.h"

#include <array>

namespace querno::platform {
namespace {

// The glyph of every byte of the code page, in byte order. Byte 0 shows as a
// blank, 255 as a no-break space.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻",  "♥",      "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",  "◄",
    "↕", "‼", "¶",  "§",      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",
    "$", "%", "&",  "'",      "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",  "5",
    "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F",  "G",
    "H", "I", "J",  "K",      "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",  "Y",
    "Z", "[", "\\", "]",      "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",
    "l", "m", "n",  "o",      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}",
    "~", "⌂", "Ç",  "ü",      "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä",  "Å",
    "É", "æ", "Æ",  "ô",      "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",  "í",
    "ó", "ú", "ñ",  "Ñ",      "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓",  "│",
    "┤", "╡", "╢",  "╖",      "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─",  "┼",
    "╞", "╟", "╚",  "╔",      "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓",  "╫",
    "╪", "┘", "┌",  "█",      "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",
    "Ω", "δ", "∞",  "φ",      "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·",  "√",
    "ⁿ", "²", "■",  "\u00a0",
};

// The controls that a console acts on rather than shows: BEL, BS, TAB, LF, CR.
bool passes_through(unsigned char byte) {
  return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

}  // namespace

// An unsigned char cannot exceed 255, so the index stays within the table. The view refers to a
// string literal and stays valid for the whole run.
std::string_view cp437_glyph(unsigned char byte) { return kGlyphs[byte]; }

std::string cp437_to_utf8(std::string_view bytes, bool controls_as_glyphs) {
  std::string result;
  // A lower bound only, since a glyph may take two or three bytes; the string grows when needed.
  result.reserve(bytes.size());
  for (char raw : bytes) {
    // Where char is signed, byte 0x82 would be negative and index before the table without this
    // cast.
    auto byte = static_cast<unsigned char>(raw);
    // Byte 10 stays a line feed when controls_as_glyphs is false and becomes ◙ when it is true.
    // ESC is not in the passing set, so it becomes ← either way.
    if (!controls_as_glyphs && passes_through(byte)) {
      result.push_back(raw);
      continue;
    }
    result.append(kGlyphs[byte]);
  }
  return result;
}

std::string upper_half_to_utf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    // Controls below 128 pass too, ESC among them, so unlike cp437_to_utf8 the result can still
    // hold a control sequence.
    if (byte < 128) {
      result.push_back(raw);
    } else {
      result.append(kGlyphs[byte]);
    }
  }
  return result;
}

std::string bytes_for_plain_terminal(std::string_view bytes) {
  std::string result(bytes);
  for (char& raw : result) {
    auto byte = static_cast<unsigned char>(raw);
    // The range from 128 to 159 counts as control because a terminal with 8-bit controls may take
    // 0x9B for ESC and "[" together. From 160 up, bytes such as 0xE9 stay.
    bool control = byte < 32 || (byte >= 127 && byte < 160);
    // One byte replaces one byte, so the length never changes.
    if (control && !passes_through(byte)) raw = '?';
  }
  return result;
}

}  // namespace querno::platform
