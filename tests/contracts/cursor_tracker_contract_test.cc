// Where the program takes a terminal's cursor to be after a command's text
// (platform/cursor_tracker.h) and where a terminal emulator puts it
// (libvterm, through the harness's screen): the same, for text of every kind
// that the programs write, from every place in a small window; and unknown
// for what the program cannot be sure of.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/cursor_tracker.h"
#include "tests/harness/terminal_screen.h"

namespace querno {
namespace {

constexpr int kRows = 5;
constexpr int kColumns = 12;

// Where the emulator's cursor stands after `bytes` from `at`, given as the
// terminal gets them from a program whose line feeds become CR LF.
platform::CursorPosition emulated(platform::CursorPosition at, const std::string& bytes) {
  testing::TerminalScreen screen(kRows, kColumns);
  screen.feed("\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H");
  std::string given;
  for (const char c : bytes) given += c == '\n' ? std::string("\r\n") : std::string(1, c);
  screen.feed(given);
  return {screen.cursor().row, screen.cursor().column};
}

std::optional<platform::CursorPosition> tracked(platform::CursorPosition at,
                                                const std::string& bytes) {
  platform::CursorTracker tracker(at, {kColumns, kRows}, true);
  tracker.feed(bytes);
  return tracker.position();
}

// The pieces that text is made of here, in three kinds: the controls that
// type lets through, the glyphs of the code page (what type shows of a
// comment), and the characters of names in the programs' lines, wide and
// combining ones among them.
std::vector<std::vector<std::string>> pieces() {
  std::vector<std::string> glyphs;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13) continue;
    glyphs.emplace_back(platform::cp437_glyph(static_cast<unsigned char>(byte)));
  }
  return {{"\n", "\r", "\t", "\b", "\a"},
          glyphs,
          {"a", "Z", "\xe4\xb8\x80" /* wide */, "\xea\xb0\x80" /* wide */,
           "e\xcc\x81" /* combining */, "\xc3\xa9"}};
}

TEST(CursorTrackerContractTest, TheTrackedCursorIsWhereTheTerminalPutsIt) {
  const std::vector<std::vector<std::string>> kinds = pieces();
  std::mt19937 random(25);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> row(1, kRows);
  std::uniform_int_distribution<int> column(1, kColumns);
  // Mostly plain letters, whose runs fill rows up to their last column.
  std::discrete_distribution<int> kind({2, 1, 1, 6});
  int known = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string bytes;
    for (int i = length(random); i > 0; --i) {
      const int k = kind(random);
      if (k == 3) {
        bytes += static_cast<char>('a' + i % 26);
        continue;
      }
      const std::vector<std::string>& pieces_of_kind = kinds[static_cast<std::size_t>(k)];
      bytes += pieces_of_kind[random() % pieces_of_kind.size()];
    }
    const platform::CursorPosition at{row(random), column(random)};
    const std::optional<platform::CursorPosition> position = tracked(at, bytes);
    if (!position) continue;
    ++known;
    const platform::CursorPosition expected = emulated(at, bytes);
    ASSERT_EQ(position->row, expected.row)
        << "from " << at.row << "," << at.column << ": " << ::testing::PrintToString(bytes);
    ASSERT_EQ(position->column, expected.column)
        << "from " << at.row << "," << at.column << ": " << ::testing::PrintToString(bytes);
  }
  // A wide character that ends in the last column is the only unknown here.
  EXPECT_GT(known, 3500);
}

TEST(CursorTrackerContractTest, WhatTerminalsDisagreeOnLeavesThePositionUnknown) {
  for (const std::string bytes :
       {"x\x1b[31m", "\x1b", "\x0e", "\x7f", "\xc2\x9b" /* C1 CSI */, "\xe9x" /* no UTF-8 */,
        "\xe4\xb8" /* cut short */, "\xf0\x9f\x98\x80" /* emoji */, "\xe2\x8c\x9a" /* watch */,
        "abcdefghij\xe4\xb8\x80" /* wide in the last column */}) {
    EXPECT_FALSE(tracked({1, 1}, bytes)) << ::testing::PrintToString(bytes);
  }
  // A terminal that does not take UTF-8 shows each byte above the controls in
  // a cell.
  platform::CursorTracker plain({1, 1}, {kColumns, kRows}, false);
  plain.feed("\xe9\xe9x");
  EXPECT_EQ(plain.position(), (platform::CursorPosition{1, 4}));
  plain.feed("\x85");
  EXPECT_FALSE(plain.position());
}

}  // namespace
}  // namespace querno
