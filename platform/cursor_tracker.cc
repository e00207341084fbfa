#include "platform/cursor_tracker.h"

#include <algorithm>
#include <array>

namespace querno::platform {
namespace {

constexpr int kTabWidth = 8;

struct Range {
  std::uint32_t first;
  std::uint32_t last;
  int width;
};

// The characters whose width terminals agree on, in order. The narrow ones
// are the scripts and symbols of Latin, Greek and Cyrillic text and every
// glyph of the PC code page; the wide ones are the East Asian ideographs,
// syllables and full-width forms.
constexpr std::array kRanges = {
    Range{0x20, 0x7E, 1},       Range{0xA0, 0xAC, 1},     Range{0xAE, 0x2FF, 1},
    Range{0x300, 0x36F, 0},     Range{0x370, 0x377, 1},   Range{0x37A, 0x37F, 1},
    Range{0x384, 0x482, 1},     Range{0x48A, 0x52F, 1},   Range{0x2010, 0x2027, 1},
    Range{0x2030, 0x205E, 1},   Range{0x2070, 0x209C, 1}, Range{0x20A0, 0x20C0, 1},
    Range{0x2100, 0x218B, 1},   Range{0x2190, 0x2319, 1}, Range{0x231C, 0x2328, 1},
    Range{0x232B, 0x23E8, 1},   Range{0x2500, 0x25FC, 1}, Range{0x263A, 0x263C, 1},
    Range{0x2640, 0x2640, 1},   Range{0x2642, 0x2642, 1}, Range{0x2660, 0x2660, 1},
    Range{0x2663, 0x2663, 1},   Range{0x2665, 0x2666, 1}, Range{0x266A, 0x266B, 1},
    Range{0x1100, 0x115F, 2},   Range{0x2E80, 0x303E, 2}, Range{0x3041, 0x33FF, 2},
    Range{0x3400, 0x4DBF, 2},   Range{0x4E00, 0x9FFF, 2}, Range{0xA000, 0xA4CF, 2},
    Range{0xAC00, 0xD7A3, 2},   Range{0xF900, 0xFAFF, 2}, Range{0xFE30, 0xFE4F, 2},
    Range{0xFF01, 0xFF60, 2},   Range{0xFFE0, 0xFFE6, 2}, Range{0x20000, 0x2FFFD, 2},
    Range{0x30000, 0x3FFFD, 2},
};

}  // namespace

int agreed_width(std::uint32_t code_point) {
  for (const Range& range : kRanges) {
    if (code_point >= range.first && code_point <= range.last) return range.width;
  }
  return -1;
}

CursorTracker::CursorTracker(CursorPosition at, TerminalSize window, bool utf8)
    : at_(at), window_(window), utf8_(utf8) {}

void CursorTracker::feed(std::string_view bytes) {
  for (const char raw : bytes) {
    if (!known_) return;
    const auto byte = static_cast<unsigned char>(raw);
    if (!utf8_ || (byte < 0x80 && continuation_left_ == 0)) {
      take(byte);
      continue;
    }
    take_utf8(byte);
  }
}

void CursorTracker::take_utf8(unsigned char byte) {
  if (continuation_left_ > 0) {
    if ((byte & 0xC0) != 0x80) {
      known_ = false;
      return;
    }
    partial_ = (partial_ << 6) | (byte & 0x3F);
    if (--continuation_left_ == 0) take(partial_);
    return;
  }
  if ((byte & 0xE0) == 0xC0) {
    partial_ = byte & 0x1F;
    continuation_left_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    partial_ = byte & 0x0F;
    continuation_left_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    partial_ = byte & 0x07;
    continuation_left_ = 3;
  } else {
    known_ = false;
  }
}

void CursorTracker::take(std::uint32_t character) {
  switch (character) {
    case '\a':
      return;
    case '\b':
      wrap_pending_ = false;
      at_.column = std::max(1, at_.column - 1);
      return;
    case '\t':
      if (!wrap_pending_) {
        at_.column = std::min(((at_.column - 1) / kTabWidth + 1) * kTabWidth + 1, window_.columns);
      }
      return;
    case '\n':
      at_.column = 1;
      wrap_pending_ = false;
      line_feed();
      return;
    case '\r':
      at_.column = 1;
      wrap_pending_ = false;
      return;
    default:
      break;
  }
  // A byte of a terminal that does not take UTF-8 is one cell, but for the
  // controls.
  const int width =
      utf8_ ? agreed_width(character)
      : (character >= 0x20 && character != 0x7F && (character < 0x80 || character >= 0xA0)) ? 1
                                                                                            : -1;
  if (width < 0) {
    known_ = false;
    return;
  }
  if (width > 0) print(width);
}

void CursorTracker::print(int width) {
  if (wrap_pending_ || at_.column + width - 1 > window_.columns) {
    at_.column = 1;
    wrap_pending_ = false;
    line_feed();
  }
  at_.column += width;
  if (at_.column <= window_.columns) return;
  // Terminals differ on where the cursor stands after a wide character that
  // ends in the last column.
  if (width > 1) known_ = false;
  at_.column = window_.columns;
  wrap_pending_ = true;
}

void CursorTracker::line_feed() { at_.row = std::min(at_.row + 1, window_.rows); }

std::optional<CursorPosition> CursorTracker::position() const {
  if (!known_ || continuation_left_ != 0) return std::nullopt;
  return at_;
}

}  // namespace querno::platform
