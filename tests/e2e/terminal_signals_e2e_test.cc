// The terminal after a signal: whatever querno was doing when a signal that
// ends it came (waiting at a prompt, waiting for an outside command, waiting
// for the terminal's cursor report, or at the end pause), the terminal it
// leaves behind shows the cursor, scrolls as a whole, writes in its own
// colours, reads lines with echo again and holds nothing of a cursor report.
// A signal that asks the program to end while a command runs stops the run
// once the command has ended; a reader that goes away stops nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;
// A quit signal must leave no core file behind in the test's directory.
void forbid_core_files() {
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
}

// The comment file and the two archives of a run that is stopped.
void make_comment_and_two_archives(const TempDir& dir) {
  write_file(dir.file("CMT.TXT"), "The comment\r\n");
  make_zip_with_infozip(dir.path(), "one.zip");
  make_zip_with_infozip(dir.path(), "two.zip");
}

// After the stop: the first archive has the comment when it was finished,
// the second is untouched, and both open in the independent readers.
void expect_archives_after_the_stop(const TempDir& dir, bool first_finished) {
  std::vector<ArchiveState> states = archive_states({dir.file("one.zip"), dir.file("two.zip")});
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].comment, first_finished ? "The comment\r\n" : "");
  EXPECT_EQ(states[1].comment, "") << "no archive after the stop";
  EXPECT_TRUE(states[0].sound);
  EXPECT_TRUE(states[1].sound);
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

// The line on standard error that tells of the signal.
enum class Line {
  kStopped,     // a request to end stops the run: "... before the end of the run"
  kAtTheEnd,    // a request to end once the program is ending: "... at the end of the run"
  kEndedAtOnce  // another signal ends the program at once
};

struct SignalCase {
  const char* name;
  Moment moment;
  int signal_number;
  Line line;
};

std::string expected_line(const SignalCase& c) {
  const std::string number = std::to_string(c.signal_number);
  switch (c.line) {
    case Line::kStopped:
      return "querno: stopped by signal " + number + " (" + strsignal(c.signal_number) +
             ") before the end of the run";
    case Line::kAtTheEnd:
      return "querno: stopped by signal " + number + " (" + strsignal(c.signal_number) +
             ") at the end of the run";
    case Line::kEndedAtOnce:
      return "querno: ended at once by signal " + number + "\r\n";
  }
  return "";
}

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
  ASSERT_NO_FATAL_FAILURE(forbid_core_files());
  ASSERT_NO_FATAL_FAILURE(reach(c.moment));
  session.signal(c.signal_number);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 128 + c.signal_number) << session.screen_text();
  expect_terminal_handed_back(session);
  EXPECT_THAT(session.raw_output(), HasSubstr(expected_line(c)));
  EXPECT_EQ(zip_comment(dir.file("one.zip")), "");
}

// An interpreter that, for each archiver command, notes querno's process id
// in "querno.pid" and "started", then waits until the file "go" exists and
// hands the command to the real interpreter. A SIGTERM or SIGHUP that it
// gets meanwhile is noted in "signalled", and then it hands on nothing.
std::string write_gated_interpreter(const TempDir& dir) {
  return write_interpreter_before_cmdshell(
      dir, "gated.sh",
      "pkzip*) echo $PPID > querno.pid; trap ': > signalled' TERM HUP; : > started; "
      "while [ ! -f go ]; do sleep 0.02; done; if [ -f signalled ]; then exit 1; fi ;;");
}

// How the stop comes while the first of two archiver commands waits: keys
// typed on the terminal, whose signal reaches the command with querno; or a
// signal to querno alone, which querno passes on to the command, and then
// waits until the command has ended. Either way the command stops, so that
// nothing is written after querno has said that it stopped.
struct StopCase {
  const char* name;
  std::string typed;  // keys typed on the terminal; "" for a signal to querno alone
  int signal_number;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopDuringTheBatchTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringTheBatchTest, TheCommandStopsTooAndTheStatusNamesTheSignal) {
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(forbid_core_files());
  TempDir dir;
  make_comment_and_two_archives(dir);
  PtySession session;
  start_querno(session, dir.path(), {"CMT.TXT"}, {"COMSPEC=" + write_gated_interpreter(dir)});
  ASSERT_TRUE(session.wait_until([&] { return file_exists(dir.file("started")); }))
      << session.screen_text();
  if (!c.typed.empty()) {
    session.send(c.typed);
  } else {
    const int querno = std::stoi(read_file(dir.file("querno.pid")));
    ASSERT_EQ(kill(querno, c.signal_number), 0);
    ASSERT_TRUE(session.wait_until([&] { return file_exists(dir.file("signalled")); }))
        << "the command gets the signal too";
    EXPECT_TRUE(session.running()) << "querno waits for the command";
    write_file(dir.file("go"), "");
  }
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 128 + c.signal_number) << session.screen_text();
  expect_terminal_handed_back(session);
  EXPECT_THAT(session.raw_output(),
              ::testing::HasSubstr("querno: stopped by signal " + std::to_string(c.signal_number)));
  EXPECT_THAT(session.screen_text(), ::testing::Not(::testing::HasSubstr("All done!")));
  expect_archives_after_the_stop(dir, false);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringTheBatchTest,
                         ::testing::Values(StopCase{"CtrlC", "\x03", SIGINT},
                                           StopCase{"CtrlBackslash", "\x1c", SIGQUIT},
                                           StopCase{"TermToQuernoAlone", "", SIGTERM},
                                           StopCase{"HupToQuernoAlone", "", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopCase>& param_info) {
                           return param_info.param.name;
                         });

// A request to end that comes to querno alone while its archiver waits for
// the lock of an archive that another process holds: the archiver gets it
// too and stops at once, instead of waiting out its bound and then giving
// up; querno stops after it, and no archive is written, then or later.
TEST(LockWaitStopTest, AnArchiverThatWaitsForALockStopsWithTheRun) {
  TempDir dir;
  make_comment_and_two_archives(dir);
  const int holder = open(dir.file("one.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  PtySession session;
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_until([&] {
    return session.raw_output().find("waiting for another run") != std::string::npos;
  })) << session.screen_text();
  ASSERT_EQ(kill(session.pid(), SIGTERM), 0);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  close(holder);
  EXPECT_EQ(session.exit_status(), 128 + SIGTERM) << session.screen_text();
  EXPECT_THAT(session.raw_output(), ::testing::HasSubstr("querno: stopped by signal 15"));
  EXPECT_THAT(session.raw_output(),
              ::testing::Not(::testing::HasSubstr("still holds the archive's lock")));
  expect_archives_after_the_stop(dir, false);
}

// A signal while the terminal's answer to a cursor-position request is still
// on its way: querno runs under a shell on the same terminal, and the shell
// reads one line after it, which must hold nothing that the answer left.
struct ReportOnTheWayCase {
  const char* name;
  int signal_number;
  bool after_a_command;  // false: the request at the start
  bool second_signal;    // the same signal again at once, which may end at once
};

void PrintTo(const ReportOnTheWayCase& c, std::ostream* out) { *out << c.name; }

class ReportOnTheWayTest : public ::testing::TestWithParam<ReportOnTheWayCase> {
 protected:
  // Starts the shell, which runs querno and then reads a line; waits until a
  // cursor-position request of the case's moment is out.
  void start_and_reach_the_request(bool after_a_command) {
    PtyOptions options;
    options.argv = {"sh", "-c",
                    R"(sh -c 'echo $$ > querno.pid; exec "$0" CMT.TXT' "$1"; echo "status=$?"; )"
                    R"(IFS= read -r line; printf 'left=[%s]\n' "$line")",
                    "sh", program_path("querno")};
    options.working_directory = dir.path();
    // After a command only an outside interpreter leaves the position
    // unknown, so that it is asked for.
    if (after_a_command) options.environment = {"COMSPEC=" + program_path("cmdshell")};
    // Long enough to send the signal while the answer is on its way.
    options.reply_delay = std::chrono::milliseconds(400);
    session.start(options);
    const std::string pass = "Adding Comments to: one.zip";
    ASSERT_TRUE(session.wait_until([&] {
      std::size_t from = 0;
      if (after_a_command) from = session.raw_output().find(pass);
      return from != std::string::npos &&
             session.raw_output().find(kCursorRequest, from) != std::string::npos;
    })) << session.screen_text();
  }

  static constexpr std::string_view kCursorRequest = "\x1b[6n";
  TempDir dir;
  PtySession session;
};

TEST_P(ReportOnTheWayTest, TheRunStopsAndTheAnswerIsNeitherEchoedNorLeftAsInput) {
  const ReportOnTheWayCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(forbid_core_files());
  make_comment_and_two_archives(dir);
  ASSERT_NO_FATAL_FAILURE(start_and_reach_the_request(c.after_a_command));
  const int querno = std::stoi(read_file(dir.file("querno.pid")));
  ASSERT_EQ(kill(querno, c.signal_number), 0);
  if (c.second_signal) {
    session.pump(std::chrono::milliseconds(100));
    kill(querno, c.signal_number);
  }
  ASSERT_TRUE(session.wait_for_text("status=")) << session.screen_text();
  // Every answer delivered before the shell's line is typed.
  ASSERT_TRUE(session.wait_until([&] { return !session.input_on_the_way(); }));
  session.send("\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_THAT(session.screen_text(),
              ::testing::HasSubstr("status=" + std::to_string(128 + c.signal_number)));
  EXPECT_THAT(session.screen_text(), ::testing::HasSubstr("left=[]"));
  // The echo of an escape character in the terminal's normal mode.
  EXPECT_THAT(session.raw_output(), ::testing::Not(::testing::HasSubstr("^[")));
  if (!c.second_signal) {
    EXPECT_THAT(session.raw_output(), ::testing::HasSubstr("querno: stopped by signal " +
                                                           std::to_string(c.signal_number)));
  }
  expect_terminal_handed_back(session);
  expect_archives_after_the_stop(dir, c.after_a_command);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReportOnTheWayTest,
    ::testing::Values(ReportOnTheWayCase{"TermAfterACommand", SIGTERM, true, false},
                      ReportOnTheWayCase{"IntAfterACommand", SIGINT, true, false},
                      ReportOnTheWayCase{"HupAfterACommand", SIGHUP, true, false},
                      ReportOnTheWayCase{"QuitAtTheStart", SIGQUIT, false, false},
                      ReportOnTheWayCase{"TermTwiceAfterACommand", SIGTERM, true, true}),
    [](const ::testing::TestParamInfo<ReportOnTheWayCase>& param_info) {
      return param_info.param.name;
    });

// With its standard output on a pipe that the reader closes early, the run
// goes on to its end: every archive gets the comment, the listing is deleted
// and the terminal, which standard input kept, is handed back.
TEST(ClosedOutputPipeTest, TheJobDoesNotDependOnAReader) {
  TempDir dir;
  make_comment_and_two_archives(dir);
  // The listing waits until the reader has taken its five bytes and gone, so
  // that every later write of querno meets the closed pipe.
  const std::string interpreter = write_interpreter_before_cmdshell(
      dir, "late.sh", "dir*) while [ ! -f head.done ]; do sleep 0.02; done ;;");
  PtySession session;
  PtyOptions options;
  options.argv = {"sh", "-c",
                  "{ '" + program_path("querno") +
                      "' CMT.TXT; echo $? > status; } | { head -c 5 >/dev/null; : > head.done; }"};
  options.working_directory = dir.path();
  options.environment = {"COMSPEC=" + interpreter};
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(read_file(dir.file("status")), "0\n");
  EXPECT_EQ(zip_comment(dir.file("one.zip")), "The comment\r\n");
  EXPECT_EQ(zip_comment(dir.file("two.zip")), "The comment\r\n");
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
  expect_terminal_handed_back(session);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TerminalAfterSignalTest,
    ::testing::Values(
        SignalCase{"TermAtPrompt", Moment::kPrompt, SIGTERM, Line::kStopped},
        SignalCase{"HupAtPrompt", Moment::kPrompt, SIGHUP, Line::kStopped},
        SignalCase{"IntAtPrompt", Moment::kPrompt, SIGINT, Line::kStopped},
        SignalCase{"QuitAtPrompt", Moment::kPrompt, SIGQUIT, Line::kStopped},
        SignalCase{"Usr1AtPrompt", Moment::kPrompt, SIGUSR1, Line::kEndedAtOnce},
        SignalCase{"AlrmAtPrompt", Moment::kPrompt, SIGALRM, Line::kEndedAtOnce},
        SignalCase{"RealTimeAtPrompt", Moment::kPrompt, SIGRTMIN + 2, Line::kEndedAtOnce},
        SignalCase{"TermDuringCommand", Moment::kOutsideCommand, SIGTERM, Line::kStopped},
        SignalCase{"HupDuringCommand", Moment::kOutsideCommand, SIGHUP, Line::kStopped},
        SignalCase{"IntDuringCommand", Moment::kOutsideCommand, SIGINT, Line::kStopped},
        SignalCase{"QuitDuringCommand", Moment::kOutsideCommand, SIGQUIT, Line::kStopped},
        SignalCase{"TermAtEndPause", Moment::kEndPause, SIGTERM, Line::kAtTheEnd},
        SignalCase{"HupAtEndPause", Moment::kEndPause, SIGHUP, Line::kAtTheEnd},
        SignalCase{"IntAtEndPause", Moment::kEndPause, SIGINT, Line::kAtTheEnd}),
    [](const ::testing::TestParamInfo<SignalCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace querno::testing
