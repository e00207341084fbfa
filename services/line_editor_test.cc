/*
 * Runs the line editor against a screen and a key source held in memory, then checks the line, the
 * cells and the cursor. parse_keys turns a script into groups of keys, FakeKeys hands them out,
 * and FakeScreen stores what the editor draws. When the editor asks for a key and none is waiting,
 * FakeKeys notes the state of the screen's cursor in waits. Session joins the two fakes; a prompt
 * has to be written before edit(), because the line starts at the output position.
 */
#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace querno {
namespace {

// A screen of `rows` rows whose text window is rows 1 to rows - 1, as the
// console keeps it.
class FakeScreen final : public EditorScreen {
 public:
  // `rows` has to be at least 2: the last row lies outside the text window, and line_end() inserts
  // a new blank row just above it.
  FakeScreen(int width, int rows)
      : width_(width), rows_(rows), cells_(rows, std::string(width, ' ')) {}

  void move_to(int row, int column) {
    row_ = row;
    column_ = column;
  }
  void write(std::string_view text) {
    for (char c : text) show_char(static_cast<std::uint8_t>(c));
  }
  // Row `row` (from 1) without its trailing blanks.
  std::string row_text(int row) const {
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0: an empty text.
    const std::string& text = cells_[row - 1];
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int row() const { return row_; }

  void show_char(std::uint8_t character) override {
    // The wrap waits for the next character: ten characters on a row of ten leave column_ at 11,
    // and the eleventh moves on to the next row.
    if (column_ > width_) line_end();
    cells_[row_ - 1][column_ - 1] = static_cast<char>(character);
    ++column_;
    ++characters_shown;
  }
  void move_left() override {
    if (column_ > 1) {
      --column_;
    } else if (row_ > 1) {
      --row_;
      column_ = width_;
    }
  }
  int column() const override { return column_; }
  int width() const override { return width_; }
  void show_cursor(CursorShape shape) override {
    cursor_visible = true;
    cursor_shape = shape;
  }
  void hide_cursor() override { cursor_visible = false; }
  void beep() override { ++beeps; }
  void toggle_function_key_line() override { ++function_key_line_switches; }
  void flush() override { ++flushes; }

  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::kNormal;
  int beeps = 0;
  int function_key_line_switches = 0;
  int flushes = 0;
  int characters_shown = 0;

 private:
  void line_end() {
    column_ = 1;
    // The last row is outside the text window, so leaving it counts as leaving the window's last
    // row and scrolls.
    if (row_ == rows_) row_ = rows_ - 1;
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    // Scrolls the window only. With 4 rows the erase leaves 3, and the blank row goes in at index
    // 2, which puts the old last row back at index 3.
    cells_.erase(cells_.begin());
    cells_.insert(cells_.begin() + (rows_ - 2), std::string(width_, ' '));
  }

  int width_;
  int rows_;
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
};

// What the screen showed while the editor waited for a key.
struct Wait {
  bool cursor_visible;
  CursorShape shape;
  int row;
  int column;
};

// Keys in groups that arrive together; the editor waits between groups.
class FakeKeys final : public KeySource {
 public:
  FakeKeys(const std::vector<std::vector<EditKey>>& bursts, const FakeScreen& screen)
      : bursts_(bursts.begin(), bursts.end()), screen_(screen) {}

  std::optional<EditKey> next_key() override {
    // The group in front is used up and makes way for the next one. The first call drops nothing,
    // since no group has arrived yet.
    if (!key_waiting()) {
      if (arrived_ && !bursts_.empty()) bursts_.pop_front();
      arrived_ = true;
      // Noted before the check for the end, so a request answered with nullopt leaves an entry
      // too.
      waits.push_back(
          {screen_.cursor_visible, screen_.cursor_shape, screen_.row(), screen_.column()});
      if (bursts_.empty()) return std::nullopt;
    }
    const EditKey key = bursts_.front().front();
    bursts_.front().erase(bursts_.front().begin());
    return key;
  }
  // Only the keys of a group that has arrived are waiting.
  bool key_waiting() override { return arrived_ && !bursts_.empty() && !bursts_.front().empty(); }

  std::vector<Wait> waits;

 private:
  std::deque<std::vector<EditKey>> bursts_;
  bool arrived_ = false;
  const FakeScreen& screen_;
};

// Keys written as text: a character types itself, <Name> is a named key, and
// keys between [ and ] arrive together; each other key arrives alone.
std::vector<std::vector<EditKey>> parse_keys(std::string_view script) {
  static const std::map<std::string, EditAction, std::less<>> kNames = {
      {"Enter", EditAction::kEnter},         {"Break", EditAction::kBreak},
      {"Left", EditAction::kLeft},           {"Right", EditAction::kRight},
      {"Home", EditAction::kHome},           {"End", EditAction::kEnd},
      {"Esc", EditAction::kEraseLine},       {"CtrlEnd", EditAction::kEraseToEnd},
      {"CtrlJ", EditAction::kInsertOff},     {"WordLeft", EditAction::kWordLeft},
      {"WordRight", EditAction::kWordRight}, {"BS", EditAction::kBackspace},
      {"Del", EditAction::kDelete},          {"Tab", EditAction::kTab},
      {"Ins", EditAction::kToggleInsert},    {"CtrlT", EditAction::kToggleFunctionKeyLine},
      {"Beep", EditAction::kBeep},           {"None", EditAction::kNone},
  };
  std::vector<std::vector<EditKey>> bursts;
  bool together = false;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '[' || script[i] == ']') {
      together = script[i] == '[';
      if (together) bursts.emplace_back();
      continue;
    }
    EditKey key{EditAction::kType, static_cast<std::uint8_t>(script[i])};
    if (script[i] == '<') {
      // A name that is not in the table makes at() throw, so a misspelt script fails at once.
      const std::size_t end = script.find('>', i);
      key = EditKey{kNames.at(std::string(script.substr(i + 1, end - i - 1))), 0};
      i = end;
    }
    if (!together) bursts.emplace_back();
    bursts.back().push_back(key);
  }
  return bursts;
}

// screen is declared before keys because keys refers to it. That reference points into this same
// object, so a Session has to stay where it was made.
struct Session {
  explicit Session(std::string_view script, int width = 80, int rows = 25)
      : screen(width, rows), keys(parse_keys(script), screen) {}
  EditedLine edit() {
    LineEditor editor(screen, keys);
    return editor.edit();
  }
  FakeScreen screen;
  FakeKeys keys;
};

struct LineCase {
  std::string script;
  std::string line;
  std::size_t cursor;
};

void PrintTo(const LineCase& line_case, std::ostream* out) { *out << line_case.script; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

// The line starts at column 1 and is shorter than the 80 columns of the row, so cursor n stands in
// column n + 1.
TEST_P(LineTest, GivesTheLine) {
  Session session(GetParam().script);
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.end, EditedLine::End::kAccepted);
  EXPECT_EQ(edited.line, GetParam().line);
  EXPECT_EQ(edited.cursor, GetParam().cursor);
  const std::string shown = edited.line.substr(0, edited.line.find_last_not_of(' ') + 1);
  EXPECT_EQ(session.screen.row_text(1), shown);
  EXPECT_EQ(session.screen.column(), static_cast<int>(edited.cursor) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Typing, LineTest,
    ::testing::Values(LineCase{"<Enter>", "", 0}, LineCase{"abc<Enter>", "abc", 3},
                      LineCase{"[  REPORT.TXT  ]<Enter>", "  REPORT.TXT  ", 14},
                      LineCase{"abc<Home>X<Enter>", "Xbc", 1},
                      LineCase{"abc<Home><Ins>X<Enter>", "Xabc", 1},
                      LineCase{"abc<Left><Ins><Ins>X<Enter>", "abX", 3},
                      LineCase{"[abcdef]<Home><Right>[XY]<Enter>", "aXYdef", 3}));

// Each case turns insert mode on and then presses a key that ends it, so X replaces a character:
// abc after Home gives Xbc, where inserting would give Xabc.
INSTANTIATE_TEST_SUITE_P(InsertModeOff, LineTest,
                         ::testing::Values(LineCase{"abc<Ins><Home>X<Enter>", "Xbc", 1},
                                           LineCase{"abc<Ins><Left>X<Enter>", "abX", 3},
                                           LineCase{"abc<Home><Ins><CtrlJ>X<Enter>", "Xbc", 1},
                                           LineCase{"abc<Home><Ins><Right>X<Enter>", "aXc", 2},
                                           LineCase{"abc def<Ins><WordLeft>X<Enter>", "abc Xef", 5},
                                           LineCase{"abc def<Home><Ins><WordRight>X<Enter>",
                                                    "abc Xef", 5}));

TEST(LineEditorTest, ExactlyTheFirstElevenRowsSwitchInsertModeOff) {
  const std::vector<std::pair<std::string, CursorShape>> cases = {
      {"<Left>", CursorShape::kNormal},      {"<Right>", CursorShape::kNormal},
      {"<Home>", CursorShape::kNormal},      {"<End>", CursorShape::kNormal},
      {"<Esc>", CursorShape::kNormal},       {"<CtrlEnd>", CursorShape::kNormal},
      {"<CtrlJ>", CursorShape::kNormal},     {"<WordLeft>", CursorShape::kNormal},
      {"<WordRight>", CursorShape::kNormal}, {"<BS>", CursorShape::kInsert},
      {"<Del>", CursorShape::kInsert},       {"<Tab>", CursorShape::kInsert},
      {"<Beep>", CursorShape::kInsert},      {"<CtrlT>", CursorShape::kInsert},
      {"<None>", CursorShape::kInsert},      {"x", CursorShape::kInsert},
  };
  for (const auto& [key, shape] : cases) {
    Session session("abc<Left><Ins>" + key + "<Enter>");
    session.edit();
    // The last wait is the one for Enter, so its shape shows the mode that the key under test left
    // behind.
    EXPECT_EQ(session.keys.waits.back().shape, shape) << key;
  }
}

// Here X is still inserted after the key. In abcd with the cursor on c, BS removes b and X goes in
// at index 1: aXcd, where typing over would give aXd.
INSTANTIATE_TEST_SUITE_P(InsertModeKept, LineTest,
                         ::testing::Values(LineCase{"abcd<Left><Left><Ins><BS>X<Enter>", "aXcd", 2},
                                           LineCase{"abcd<Home><Ins><Del>X<Enter>", "Xbcd", 1},
                                           LineCase{"ab<Home><Ins><Tab>X<Enter>", "        Xab", 9},
                                           LineCase{"ab<Home><Ins><Beep><CtrlT><None>X<Enter>",
                                                    "Xab", 1}));

// BS at the start removes the character under the cursor, Right at the end appends a blank, and
// Del at the end does nothing. Tab types blanks up to the next multiple of 8: 5 from index 3, 7
// from index 9, a full 8 from index 8. With insert mode off these blanks replace what is there, so
// ab after Home and Tab is lost.
INSTANTIATE_TEST_SUITE_P(
    EditingKeys, LineTest,
    ::testing::Values(LineCase{"abc<Home><BS><Enter>", "bc", 0}, LineCase{"<BS>x<Enter>", "x", 1},
                      LineCase{"abc<BS><BS>d<Enter>", "ad", 2},
                      LineCase{"ab<Right><Right>c<Enter>", "ab  c", 5},
                      LineCase{"abc<Left><Right><Right>d<Enter>", "abc d", 5},
                      LineCase{"abc<Del><Left><Del><Enter>", "ab", 2},
                      LineCase{"abc<Esc>d<Enter>", "d", 1},
                      LineCase{"abcd<Left><Left><CtrlEnd>x<Enter>", "abx", 3},
                      LineCase{"abc<Tab>d<Tab><Enter>", "abc     d       ", 16},
                      LineCase{"abcdefgh<Tab>x<Enter>", "abcdefgh        x", 17},
                      LineCase{"ab<Home><Tab><Enter>", "        ", 8}));

// Letters and digits form words; blanks, the dot and the hyphen part them. In foo bar.baz WordLeft
// goes from the end, 11, to 8 and then to 4. WordRight goes to the start of the next word, or to
// the end of the line when there is none.
INSTANTIATE_TEST_SUITE_P(
    WordMoves, LineTest,
    ::testing::Values(LineCase{"foo bar.baz<WordLeft>X<Enter>", "foo bar.Xaz", 9},
                      LineCase{"foo bar.baz<WordLeft><WordLeft>X<Enter>", "foo Xar.baz", 5},
                      LineCase{"foo bar  <WordLeft>X<Enter>", "foo Xar  ", 5},
                      LineCase{"  foo<Home><WordLeft>X<Enter>", "X foo", 1},
                      LineCase{"foo bar<Home><WordRight>X<Enter>", "foo Xar", 5},
                      LineCase{"foo bar<Home><WordRight><WordRight>X<Enter>", "foo barX", 8},
                      LineCase{"a1-b2<Home><Right><WordRight>X<Enter>", "a1-X2", 4}));

TEST(LineEditorTest, EnterAcceptsTheWholeLineWhereverTheCursorStands) {
  Session session("hello<Home><Right><Enter>");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.line, "hello");
  EXPECT_EQ(edited.cursor, 1u);
  EXPECT_EQ(session.screen.column(), 2);
}

TEST(LineEditorTest, TheLineHoldsAtMost255Characters) {
  Session session(std::string(255, 'x') + "y<Home>z<End><Right><Enter>");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.line, "z" + std::string(254, 'x'));
  EXPECT_EQ(session.screen.beeps, 2);  // "y" and the blank of Right at the end
}

TEST(LineEditorTest, AGroupThatDoesNotFitIsRefusedWhole) {
  // 250 + 10 passes 255, so not even the five digits that would fit are taken; a then goes in as
  // character 251.
  Session session("[" + std::string(250, 'x') + "][0123456789]a<Enter>");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.line, std::string(250, 'x') + "a");
  EXPECT_EQ(session.screen.beeps, 1);
}

TEST(LineEditorTest, TypingOverTheLineNeedsRoomOnlyPastItsEnd) {
  const std::string full(255, 'x');
  // ab covers indexes 253 and 254 and ends exactly at 255. Left goes back to 254, from where cd
  // would end at 256, so it is refused.
  Session session(full + "<Left><Left>[ab]<Left>[cd]<Enter>");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.line, std::string(253, 'x') + "ab");
  EXPECT_EQ(session.screen.beeps, 1);
}

TEST(LineEditorTest, InsertingNeedsRoomForTheWholeGroup) {
  // 250 + 6 is 256 and refused; 250 + 5 is exactly 255 and taken. The refusal leaves insert mode
  // on.
  Session session(std::string(250, 'x') + "<Home><Ins>[abcdef][abcde]<Enter>");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.line, "abcde" + std::string(250, 'x'));
  EXPECT_EQ(session.screen.beeps, 1);
}

TEST(LineEditorTest, KeysTypedAheadAreTakenInGroupsOfSixteen) {
  // 100 characters on a wide screen, then 16 inserted at the start of the
  // line while the editor is busy: one update writes the 116 characters once.
  Session session("[" + std::string(100, '.') + "]<Home><Ins>[" + std::string(16, 'a') + "]<Enter>",
                  200);
  session.edit();
  // The dots are written once as they are appended, and Home writes nothing. A redraw after each
  // inserted character would write 101 + 102 + ... + 116 = 1736 characters instead of 116.
  EXPECT_EQ(session.screen.characters_shown, 100 + 116);
  EXPECT_EQ(session.screen.row_text(1), std::string(16, 'a') + std::string(100, '.'));
}

// 300 is 18 groups of 16 and 12 more. After 15 groups the line holds 240, and another 16 would
// make 256.
TEST(LineEditorTest, AGroupOfSixteenIsTakenInBeforeTheSeventeenthKey) {
  // 300 characters typed at once: groups of 16 are taken in while they fit,
  // and the group that would pass 255 characters is refused whole.
  Session session("[" + std::string(300, 'x') + "]<Enter>");
  const EditedLine edited = session.edit();
  // 15 groups of 16 fit; the next three do not; the last 12 characters do.
  EXPECT_EQ(edited.line.size(), 15u * 16 + 12);
  EXPECT_EQ(session.screen.beeps, 3);
}

TEST(LineEditorTest, TheCursorShowsInTheShapeOfTheModeOnlyWhileWaiting) {
  Session session("a<Ins>b<Enter>");
  session.edit();
  const std::vector<Wait>& waits = session.keys.waits;
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[0].shape, CursorShape::kNormal);
  EXPECT_EQ(waits[2].shape, CursorShape::kInsert);
  EXPECT_EQ(waits[2].column, 2);
  for (const Wait& wait : waits) EXPECT_TRUE(wait.cursor_visible);
  EXPECT_FALSE(session.screen.cursor_visible);
}

TEST(LineEditorTest, CtrlTSwitchesTheFunctionKeyLineAndKeepsTheLine) {
  Session session("ab<CtrlT>c<CtrlT><Enter>");
  EXPECT_EQ(session.edit().line, "abc");
  EXPECT_EQ(session.screen.function_key_line_switches, 2);
}

// xy and Break arrive together, so the group has to go into the line before Break ends it. After
// xy the cursor belongs in column 3; column 6 is past all five characters.
TEST(LineEditorTest, BreakMovesTheCursorToTheEndOfTheLine) {
  Session session("hello<Home>[xy<Break>]");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.end, EditedLine::End::kBreak);
  EXPECT_EQ(edited.line, "xyllo");
  EXPECT_EQ(session.screen.column(), 6);
}

TEST(LineEditorTest, TheEndOfTheKeysTakesTheGroupAndGoesToTheEnd) {
  Session session("hello<Home>[ab]");
  const EditedLine edited = session.edit();
  EXPECT_EQ(edited.end, EditedLine::End::kInputEnded);
  EXPECT_EQ(edited.line, "abllo");
  EXPECT_EQ(session.screen.column(), 6);
}

// Drawing only the new line over the old one would leave cdefef on the row, so the last two cells
// have to be overwritten with blanks, and the prompt has to stay.
TEST(LineEditorTest, CellsTheLineNoLongerCoversAreBlanked) {
  Session session("abcdef<Home><Del><Del><End><Enter>");
  session.screen.write("> ");
  EXPECT_EQ(session.edit().line, "cdef");
  EXPECT_EQ(session.screen.row_text(1), "> cdef");
}

TEST(LineEditorTest, ControlCodesShowAsCharacters) {
  Session session("a\x01\x1a<Enter>");
  session.edit();
  EXPECT_EQ(session.screen.row_text(1), "a\x01\x1a");
}

// On a screen 10 columns wide, after the prompt "Name: ".
class WrapTest : public ::testing::Test {
 protected:
  // Keeps the session for screen() and waits(), which may be called only after edit(). The prompt
  // takes columns 1 to 6 and leaves four cells of row 1 for the line.
  EditedLine edit(std::string_view script, int rows = 6) {
    session_ = std::make_unique<Session>(script, 10, rows);
    session_->screen.write("Name: ");
    return session_->edit();
  }
  FakeScreen& screen() { return session_->screen; }
  const std::vector<Wait>& waits() { return session_->keys.waits; }

 private:
  std::unique_ptr<Session> session_;
};

TEST_F(WrapTest, TheCursorPastTheLastColumnStandsOnTheNextRow) {
  edit("abc[d]<Enter>");
  EXPECT_EQ(screen().row_text(1), "Name: abcd");
  // After "d" the cursor's cell is column 1 of row 2.
  const Wait& after_d = waits().back();
  EXPECT_EQ(after_d.row, 2);
  EXPECT_EQ(after_d.column, 1);
}

// The 21 letters take 4, 10 and 7 cells. Three times Left gives index 18 = 4 + 10 + 4, which is
// column 5 of row 3.
TEST_F(WrapTest, TheLineRunsOverSeveralRows) {
  EXPECT_EQ(edit("[abcdefghijklmnopqrstu]<Left><Left><Left><Enter>").line, "abcdefghijklmnopqrstu");
  EXPECT_EQ(screen().row_text(1), "Name: abcd");
  EXPECT_EQ(screen().row_text(2), "efghijklmn");
  EXPECT_EQ(screen().row_text(3), "opqrstu");
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(screen().column(), 5);
}

// The Dels leave efghijklmn and XY goes in before it, so row 1 takes XYef and row 2 the other
// eight. Index 2 stands in column 6 + 2 + 1 = 9.
TEST_F(WrapTest, DeletingAcrossRowsMovesTheRestBack) {
  edit("[abcdefghijklmn]<Home><Del><Del><Del><Del><Ins>XY<Enter>");
  EXPECT_EQ(screen().row_text(1), "Name: XYef");
  EXPECT_EQ(screen().row_text(2), "ghijklmn");
  EXPECT_EQ(screen().row(), 1);
  EXPECT_EQ(screen().column(), 9);
}

// Left goes from index 7 to 4, column 1 of row 2. BS there removes d from the end of row 1, and
// the cursor ends on index 3 in column 10.
TEST_F(WrapTest, LeftAndBackspaceCrossTheRowStart) {
  edit("[abcdefg]<Left><Left><Left><BS><Enter>");
  EXPECT_EQ(screen().row_text(1), "Name: abce");
  EXPECT_EQ(screen().row_text(2), "fg");
  EXPECT_EQ(screen().row(), 1);
  EXPECT_EQ(screen().column(), 10);
}

TEST_F(WrapTest, TheTextWindowScrollsUnderALongLine) {
  // Rows 1 to 3 scroll; the line needs four rows from row 1.
  edit("[" + std::string(34, 'x') + "]<Enter>", 4);
  // Prompt and line fill 40 cells, four rows, so the prompt's row scrolls away. The cursor belongs
  // after the last cell, which scrolls once more and leaves row 3 blank.
  EXPECT_EQ(screen().row_text(1), std::string(10, 'x'));
  EXPECT_EQ(screen().row_text(2), std::string(10, 'x'));
  EXPECT_EQ(screen().row_text(3), "");
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(screen().column(), 1);
}

TEST(LineEditorTest, APromptThatFillsItsRowStartsTheLineOnTheNext) {
  Session session("ab<Enter>", 10);
  // The prompt leaves the output position at column 11, a full row, yet the first wait has to show
  // the cursor on row 2 before anything is typed.
  session.screen.write("0123456789");
  session.edit();
  EXPECT_EQ(session.screen.row_text(1), "0123456789");
  EXPECT_EQ(session.screen.row_text(2), "ab");
  EXPECT_EQ(session.keys.waits.front().row, 2);
  EXPECT_EQ(session.keys.waits.front().column, 1);
}

}  // namespace
}  // namespace querno
