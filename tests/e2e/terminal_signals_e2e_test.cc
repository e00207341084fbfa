// The terminal after a signal: whatever querno was doing when SIGTERM, SIGHUP
// or SIGINT came (waiting at a prompt, waiting for an outside command, or at
// the end pause), the terminal it leaves behind shows the cursor, scrolls as a
// whole, writes in its own colours and reads lines with echo again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

// What the terminal is like after the program ended, seen through the
// emulator and the pty's modes.
void expect_terminal_handed_back(const PtySession& session) {
  EXPECT_TRUE(session.cursor().visible);
  EXPECT_TRUE(session.scroll_region_is_full())
      << session.scroll_region().top << ";" << session.scroll_region().bottom;
  Cell next = cell_written_after(session);
  EXPECT_EQ(next.foreground, kDefaultColour);
  EXPECT_EQ(next.background, kDefaultColour);
  EXPECT_FALSE(next.bold || next.reverse || next.blink || next.underline);
  termios now = session.terminal_mode();
  const termios& before = session.initial_terminal_mode();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_lflag & ECHO, 0u);
}

// An interpreter that, for the archiver command, notes that it has started
// and then waits long; every other command goes to the real interpreter.
std::string write_sleeping_interpreter(const TempDir& dir) {
  std::string script = dir.file("sleeping.sh");
  // The marker is made by the process that then sleeps, once it takes SIGINT
  // at its default action: a shell that forks a sleeper could take the signal
  // in between, and wait for a sleeper that never got it.
  write_file(script,
             "#!/bin/sh\n"
             "case \"$2\" in pkzip*) exec python3 -c 'import signal, time\n"
             "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
             "open(\"" +
                 dir.file("started") +
                 "\", \"w\").close()\n"
                 "time.sleep(30)' ;; esac\n"
                 "exec '" +
                 program_path("cmdshell") + "' \"$@\"\n");
  shell(dir.path(), "chmod +x sleeping.sh");
  return script;
}

// Where the program is when the signal comes.
enum class Moment { kPrompt, kOutsideCommand, kEndPause };

struct SignalCase {
  const char* name;
  Moment moment;
  int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class TerminalAfterSignalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), "The comment\r\n");
    make_zip_with_infozip(dir.path(), "one.zip");
  }

  // Starts querno and waits until it is at the case's moment.
  void reach(Moment moment) {
    switch (moment) {
      case Moment::kPrompt:
        start_querno(session, dir.path(), {});
        ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:")) << session.screen_text();
        return;
      case Moment::kOutsideCommand:
        start_querno(session, dir.path(), {"CMT.TXT"},
                     {"COMSPEC=" + write_sleeping_interpreter(dir)});
        ASSERT_TRUE(session.wait_for_text("Adding Comments to: one.zip")) << session.screen_text();
        ASSERT_TRUE(session.wait_until([&] { return file_exists(dir.file("started")); }));
        return;
      case Moment::kEndPause:
        start_querno(session, dir.path(), {"MISSING.TXT"});
        ASSERT_TRUE(session.wait_for_text("Enter a path\\filename here:")) << session.screen_text();
        session.send("ALSO.NOT\r");
        ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"))
            << session.screen_text();
        return;
    }
  }

  TempDir dir;
  PtySession session;
};

TEST_P(TerminalAfterSignalTest, TheTerminalIsHandedBackAndTheStatusNamesTheSignal) {
  const SignalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(reach(c.moment));
  session.signal(c.signal_number);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 128 + c.signal_number) << session.screen_text();
  expect_terminal_handed_back(session);
  EXPECT_EQ(zip_comment(dir.file("one.zip")), "");
}

// SIGINT for the whole process group while a command runs ends the command
// alone: querno waits for its commands as a shell does, counts the pass and
// ends as usual.
TEST(InterruptDuringCommandTest, EndsTheCommandAndQuernoGoesOnToItsNormalEnd) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), "The comment\r\n");
  make_zip_with_infozip(dir.path(), "one.zip");
  make_zip_with_infozip(dir.path(), "two.zip");
  PtySession session;
  start_querno(session, dir.path(), {"CMT.TXT"}, {"COMSPEC=" + write_sleeping_interpreter(dir)});
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(session.wait_until([&] { return file_exists(dir.file("started")); }))
        << session.screen_text();
    std::remove(dir.file("started").c_str());
    session.signal(SIGINT);
  }
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  EXPECT_THAT(session.screen_text(), ::testing::HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
  expect_terminal_handed_back(session);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TerminalAfterSignalTest,
    ::testing::Values(SignalCase{"TermAtPrompt", Moment::kPrompt, SIGTERM},
                      SignalCase{"HupAtPrompt", Moment::kPrompt, SIGHUP},
                      SignalCase{"IntAtPrompt", Moment::kPrompt, SIGINT},
                      SignalCase{"TermDuringCommand", Moment::kOutsideCommand, SIGTERM},
                      SignalCase{"HupDuringCommand", Moment::kOutsideCommand, SIGHUP},
                      SignalCase{"TermAtEndPause", Moment::kEndPause, SIGTERM},
                      SignalCase{"HupAtEndPause", Moment::kEndPause, SIGHUP},
                      SignalCase{"IntAtEndPause", Moment::kEndPause, SIGINT}),
    [](const ::testing::TestParamInfo<SignalCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace querno::testing
