/*
 * Drives the mirror against a fake terminal and compares the exact bytes it sends and the modes it
 * sets. The tests take it through its states: detached, floating, anchored and handed back. Output
 * is cleared between steps, so that each comparison sees one step's bytes.
 */
#include "services/terminal_mirror.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/terminal_fake.h"

namespace querno {
namespace {

using platform::CursorPosition;
using platform::FakeTerminal;

constexpr std::chrono::milliseconds kWait{100};

class TerminalMirrorTest : public ::testing::Test {
 protected:
  // The mirror takes the window size in its constructor, so the size must be set before a test
  // builds one.
  TerminalMirrorTest() { terminal_.set_size({10, 4}); }

  FakeTerminal terminal_;
  ScreenBuffer screen_{10, 4};
};

TEST_F(TerminalMirrorTest, SendsNothingUntilItIsEngagedAndNothingOnceHandedBack) {
  TerminalMirror mirror(terminal_, screen_);
  EXPECT_EQ(mirror.state(), MirrorState::kDetached);
  mirror.emit("x");
  mirror.mirror_cells(1, 1, 3);
  EXPECT_EQ(terminal_.output(), "");

  terminal_.set_cursor_report(CursorPosition{2, 3});
  EXPECT_EQ(mirror.engage(true, kWait), (CursorPosition{2, 3}));
  EXPECT_EQ(mirror.state(), MirrorState::kFloating);
  EXPECT_TRUE(terminal_.raw());
  // Anchoring comes before the set-up, which sets the scroll region only when anchored.
  mirror.anchor();
  mirror.set_up_terminal();
  // Autowrap off, cursor hidden, then rows 1 to 3 scrolling: the smaller of 4 - 1 screen rows and
  // 4 window rows.
  EXPECT_EQ(terminal_.output(), "\x1b[?7l\x1b[?25l\x1b[1;3r");

  mirror.hand_back({2, 3});
  EXPECT_EQ(mirror.state(), MirrorState::kHandedBack);
  EXPECT_TRUE(mirror.cursor_visible());
  // Handing back leaves raw mode on; it ends only with this call.
  mirror.leave_raw_mode();
  EXPECT_FALSE(terminal_.raw());
  terminal_.clear_output();
  mirror.emit("x");
  mirror.redraw();
  EXPECT_EQ(terminal_.output(), "");
}

TEST_F(TerminalMirrorTest, FloatingItMovesTheCursorOnlyRelativeToWhereItStands) {
  TerminalMirror mirror(terminal_, screen_);
  terminal_.set_cursor_report(std::nullopt);
  EXPECT_EQ(mirror.engage(true, kWait), std::nullopt);
  mirror.float_on_fresh_line(2);
  terminal_.clear_output();
  screen_.set_position({1, 4});
  screen_.put_run("ab", 7);
  mirror.mirror_cells(1, 4, 2);
  // From row 2, column 1 to row 1, column 4 is one up and three right. The colours follow because
  // a fresh line leaves them unknown.
  EXPECT_EQ(terminal_.output(), "\x1b[1A\x1b[3C\x1b[0;39;49mab");
  // The last row cannot be reached while the rows are not known.
  terminal_.clear_output();
  mirror.mirror_cells(4, 1, 1);
  EXPECT_EQ(terminal_.output(), "");
  // A redraw of the whole screen anchors it again.
  mirror.redraw();
  EXPECT_EQ(mirror.state(), MirrorState::kAnchored);
  EXPECT_NE(terminal_.output().find("\x1b[2J"), std::string::npos);
}

TEST_F(TerminalMirrorTest, ADetachedMirrorIsEngagedAgainWithoutRawModeForTheRun) {
  TerminalMirror mirror(terminal_, screen_);
  mirror.begin_key_input();
  EXPECT_TRUE(terminal_.raw());
  // Without as_screen this returns before raw mode is touched, so the mode stays the one taken for
  // keys and end_key_input() can end it.
  EXPECT_EQ(mirror.engage(false, kWait), std::nullopt);
  mirror.float_on_fresh_line(1);
  mirror.detach({1, 1});
  EXPECT_EQ(mirror.state(), MirrorState::kDetached);
  EXPECT_TRUE(terminal_.output().ends_with("\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h"));
  mirror.end_key_input();
  EXPECT_FALSE(terminal_.raw());
  EXPECT_EQ(terminal_.query_count(), 0);
}

}  // namespace
}  // namespace querno
