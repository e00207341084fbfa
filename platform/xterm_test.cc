/*
 * Compares the sequences byte for byte and feeds whole strings through CursorReportReader. The
 * attribute table runs both colour modes over the same attributes. The reader tests use read_all,
 * which gathers the last report and the ordinary input, and then release to see what the reader
 * still holds.
 */
#include "platform/xterm.h"

#include <gtest/gtest.h>

#include <string>

namespace querno::platform::xterm {
namespace {

TEST(XtermTest, PcAttributeSwapsRedAndBlueAndKeepsTheTerminalsOwnColours) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
    const char* sgr_with_8_colours;
  } cases[] = {
      // 7 on 0 is the terminal's own colours; background 0 its own background.
      {0x07, "\x1b[0;39;49m", "\x1b[0;39;49m"},       {0x00, "\x1b[0;30;49m", "\x1b[0;30;49m"},
      {0x01, "\x1b[0;34;49m", "\x1b[0;34;49m"},       {0x04, "\x1b[0;31;49m", "\x1b[0;31;49m"},
      {0x03, "\x1b[0;36;49m", "\x1b[0;36;49m"},       {0x06, "\x1b[0;33;49m", "\x1b[0;33;49m"},
      {0x0c, "\x1b[0;91;49m", "\x1b[0;1;31;49m"},     {0x0b, "\x1b[0;96;49m", "\x1b[0;1;36;49m"},
      {0x08, "\x1b[0;90;49m", "\x1b[0;1;30;49m"},     {0x0f, "\x1b[0;97;49m", "\x1b[0;1;37;49m"},
      {0x14, "\x1b[0;31;44m", "\x1b[0;31;44m"},       {0x47, "\x1b[0;37;41m", "\x1b[0;37;41m"},
      {0x87, "\x1b[0;39;49;5m", "\x1b[0;39;49;5m"},   {0x80, "\x1b[0;30;49;5m", "\x1b[0;30;49;5m"},
      {0xfe, "\x1b[0;93;47;5m", "\x1b[0;1;33;47;5m"},
  };
  for (const Case& c : cases) {
    // The int{} makes a failure show the attribute as a number, since a uint8_t would print as a
    // character.
    EXPECT_EQ(pc_attribute(c.attribute), c.sgr) << int{c.attribute};
    EXPECT_EQ(pc_attribute(c.attribute, false), c.sgr_with_8_colours) << int{c.attribute};
  }
}

TEST(XtermTest, TheRestoringSequenceGivesTheTerminalItsOwnCursor) {
  TerminalTraits traits;
  EXPECT_EQ(restoring_sequence(traits),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h");
  traits.cursor_reset = "\x1b[2 q";
  EXPECT_EQ(own_cursor_shape(traits), "\x1b[2 q");
  // Without cursor shapes the reset sequence set above is passed over, so the restoring sequence
  // goes from showing the cursor straight to autowrap.
  traits.cursor_shapes = false;
  EXPECT_EQ(own_cursor_shape(traits), "");
  EXPECT_EQ(restoring_sequence(traits),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?25h\x1b[?7h");
}

struct Read {
  std::optional<CursorPosition> report;
  std::string other_input;
};

// The reader comes from the caller and keeps its stage, so a report may be spread over several
// calls. A later report replaces an earlier one in the result.
Read read_all(std::string_view bytes, CursorReportReader& reader) {
  Read result;
  for (char byte : bytes) {
    auto report = reader.take(static_cast<unsigned char>(byte), result.other_input);
    if (report) result.report = report;
  }
  return result;
}

TEST(XtermTest, CursorReportAmongOtherInput) {
  struct Case {
    const char* bytes;
    std::optional<CursorPosition> report;
    const char* other_input;
  } cases[] = {
      {"\x1b[12;40R", CursorPosition{12, 40}, ""},
      {"ab\x1b[1;1Rcd", CursorPosition{1, 1}, "abcd"},
      {"\x1b[A\x1b[3;4R", CursorPosition{3, 4}, "\x1b[A"},
      {"\x1b\x1b[3;4R", CursorPosition{3, 4}, "\x1b"},
      {"\x1b[3;R\x1b[5;6R", CursorPosition{5, 6}, "\x1b[3;R"},
      {"\x1b[;5R", std::nullopt, "\x1b[;5R"},
      {"\x1bOP", std::nullopt, "\x1bOP"},
      {"\x1b[2~", std::nullopt, "\x1b[2~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CursorReportReader reader;
    Read read = read_all(c.bytes, reader);
    EXPECT_EQ(read.report, c.report);
    EXPECT_EQ(read.other_input, c.other_input);
    // Nothing may stay held, as none of these inputs ends in the middle of a possible report.
    EXPECT_EQ(reader.release(), "");
  }
}

TEST(XtermTest, UnfinishedReportIsReleasedAsInput) {
  CursorReportReader reader;
  Read read = read_all("x\x1b[24;", reader);
  EXPECT_FALSE(read.report);
  EXPECT_EQ(read.other_input, "x");
  EXPECT_EQ(reader.release(), "\x1b[24;");
  // The row left over from 24 must not leak in: after release the first digit starts from 0, which
  // gives 2 rather than 242.
  EXPECT_EQ(read_all("\x1b[2;3R", reader).report, (CursorPosition{2, 3}));
}

}  // namespace
}  // namespace querno::platform::xterm
