#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/run_command.h"
#include "services/testing/raised_code.h"
#include "services/testing/recording_end.h"

namespace querno {
namespace {

namespace fs = std::filesystem;

// A command interpreter script that writes its arguments, one per line, and
// the environment entry MARK into a file beside it.
class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = make_script("record.sh", "args");
    other_ = make_script("other.sh", "other");
  }

  std::string make_script(const std::string& name, const std::string& output) {
    fs::path path = directory_ / name;
    // The output path is written into the script, so it needs nothing from the environment. The
    // argument count comes first and MARK last, which gives four lines for "/C" and a command; an
    // unset MARK still gives an empty line. The stream is closed at the end of the statement,
    // before the script can be started.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "out='" << (directory_ / output).string() << "'\n"
                        << "printf '%s\\n' \"$#\" \"$@\" \"$MARK\" > \"$out\"\n"
                        << "exit 9\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // The lines the script wrote into `output`, or {} when it did not run.
  std::vector<std::string> recorded(const std::string& output = "args") {
    // A missing file leaves the stream failed, so the loop ends at once and the result is empty.
    std::ifstream file(directory_ / output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  testing::TempDir dir_;
  fs::path directory_{dir_.path()};
  std::string script_;
  std::string other_;
  platform::FakeTerminal terminal_;
  platform::FakeStandardStreams streams_;
  Console console_{terminal_, streams_};
  RecordingEnd end_;
  ErrorLayer errors_{end_};
  CommandRunner commands_{console_, errors_};
};

TEST_F(RunCommandTest, StartsComspecWithSlashCAndTheTextUnchanged) {
  commands_.set_environment({"PATH=/bin", "COMSPEC=" + script_, "MARK=own environment"});
  int queries = terminal_.query_count();
  EXPECT_EQ(commands_.run("dir *.zip /a-d /b  >dir.dat"), 9);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"2", "/C", "dir *.zip /a-d /b  >dir.dat",
                                                  "own environment"}));
  // The console took the cursor position back after the command.
  EXPECT_EQ(terminal_.query_count(), queries + 1);
}

TEST_F(RunCommandTest, ReturnsTheExitStatusOr128PlusTheSignal) {
  struct Case {
    const char* body;
    int status;
  };
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 255", 255}, Case{"kill -TERM $$", 143},
                        Case{"kill -KILL $$", 137}}) {
    fs::path path = directory_ / "status.sh";
    std::ofstream(path) << "#!/bin/sh\n" << c.body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    commands_.set_environment({"COMSPEC=" + path.string()});
    EXPECT_EQ(commands_.run("ver"), c.status) << c.body;
  }
}

TEST_F(RunCommandTest, TheTextHoldsAtMost124Characters) {
  commands_.set_environment({"COMSPEC=" + script_});
  std::string longest(124, 'x');
  commands_.run(Text(longest));
  EXPECT_EQ(recorded().at(2), longest);
  fs::remove(directory_ / "args");
  EXPECT_EQ(streams_.error_output(), "");
  EXPECT_EQ(code_raised_by([&] { commands_.run(Text(longest + "x")); }),
            codes::kIllegalFunctionCall);
  EXPECT_TRUE(recorded().empty());
  // Nothing ran, and standard error says which command was too long.
  EXPECT_EQ(streams_.error_output(),
            "querno: the command is 125 characters long, more than the 124 that the command "
            "interpreter takes, and was not run: " +
                longest + "x\n");
}

TEST_F(RunCommandTest, OnlyAnEntryBeginningWithExactlyComspecCounts) {
  commands_.set_environment({"comspec=" + other_, "XCOMSPEC=" + other_, "COMSPEC " + other_,
                             "COMSPEC=" + script_, "COMSPEC=" + other_});
  commands_.run("type x");
  EXPECT_EQ(recorded().size(), 4u);
  EXPECT_TRUE(recorded("other").empty());
}

TEST_F(RunCommandTest, UsesTheProcessEnvironmentByDefault) {
  setenv("COMSPEC", script_.c_str(), 1);
  setenv("MARK", "process", 1);
  commands_.run("ver");
  unsetenv("COMSPEC");
  unsetenv("MARK");
  EXPECT_EQ(recorded().back(), "process");
}

TEST_F(RunCommandTest, AnInterpreterThatCannotStartRaises5AndIsNamedOnStandardError) {
  const std::string missing = (directory_ / "missing").string();
  commands_.set_environment({"COMSPEC=" + missing});
  int queries = terminal_.query_count();
  EXPECT_EQ(code_raised_by([&] { commands_.run("dir"); }), codes::kIllegalFunctionCall);
  EXPECT_GT(terminal_.query_count(), queries);  // the console is back all the same
  EXPECT_EQ(streams_.error_output(), "querno: cannot start the command interpreter " + missing +
                                         " (named by COMSPEC=): No such file or directory\n");
  fs::path not_executable = directory_ / "plain";
  std::ofstream(not_executable) << "x";
  commands_.set_environment({"COMSPEC=" + not_executable.string()});
  EXPECT_EQ(code_raised_by([&] { commands_.run("dir"); }), codes::kIllegalFunctionCall);
  EXPECT_THAT(streams_.error_output(), ::testing::EndsWith(": Permission denied\n"));
}

// An exec that starts nothing: records the path and fails with spawn_error.
// It runs in the child, which shares the test's memory until it ends.
std::string spawned_path;
int spawn_error = 0;
int refuse_exec(const char* path, char* const[], char* const[]) {
  spawned_path = path;
  errno = spawn_error;
  return -1;
}

TEST_F(RunCommandTest, LackOfMemoryRaises7) {
  platform::FaultInjector faults;
  faults.replace<&platform::SystemCalls::execve>(refuse_exec);
  commands_.set_environment({"COMSPEC=" + script_});
  spawn_error = ENOMEM;
  EXPECT_EQ(code_raised_by([&] { commands_.run("dir"); }), codes::kOutOfMemory);
  spawn_error = E2BIG;
  EXPECT_EQ(code_raised_by([&] { commands_.run("dir"); }), codes::kIllegalFunctionCall);
}

TEST_F(RunCommandTest, WithoutComspecCmdshellBesideTheProgram) {
  platform::FaultInjector faults;
  faults.replace<&platform::SystemCalls::execve>(refuse_exec);
  commands_.set_environment({"PATH=" + directory_.string(), "comspec=" + script_});
  spawn_error = ENOENT;
  EXPECT_EQ(code_raised_by([&] { commands_.run("dir"); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(spawned_path, platform::executable_directory() + "/cmdshell");
  EXPECT_EQ(
      streams_.error_output(),
      "querno: cannot start the command interpreter " + spawned_path +
          " (looked for in ../libexec/querno and beside querno): No such file or directory\n");
}

// A stop request goes to the error layer, which stops the run: one that came
// before a command, which then does not start, and one that came while the
// command ran, once it has ended. Each in a child process, which the stop
// ends with the signal's number as its status.
TEST_F(RunCommandTest, AStopRequestStopsTheRunAndStartsNoCommand) {
  const std::string asking = (directory_ / "asking.sh").string();
  std::ofstream(asking) << "#!/bin/sh\nkill -TERM $PPID\n: > '" << (directory_ / "ran").string()
                        << "'\n";
  fs::permissions(asking, fs::perms::owner_all);
  struct Case {
    bool before_the_command;
    bool command_runs;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    fs::remove(directory_ / "ran");
    const pid_t child = fork();
    if (child == 0) {
      platform::install_signal_handlers();
      platform::StopRequestHold held;
      end_.signalled_stop_requests = true;
      commands_.set_environment({"COMSPEC=" + asking});
      if (c.before_the_command) raise(SIGTERM);
      try {
        commands_.run("pkzip -k -z A.ZIP <CMT.TXT >nul");
      } catch (const ProgramExit& exit) {
        _exit(end_.notices.size() == 1 ? exit.status - 128 : 1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGTERM) << c.before_the_command;
    EXPECT_EQ(fs::exists(directory_ / "ran"), c.command_runs) << c.before_the_command;
  }
}

// The interpreter inside the program, as the runner meets it: what it is
// given, and what it does on the console.
class FakeInside final : public platform::CommandInterpreter {
 public:
  int run(std::string_view text, const platform::InterpreterSetting& setting,
          platform::CommandConsole& console) override {
    texts.emplace_back(text);
    settings.push_back(setting);
    if (act) act(console);
    return status;
  }

  std::vector<std::string> texts;
  std::vector<platform::InterpreterSetting> settings;
  std::function<void(platform::CommandConsole&)> act;
  int status = 0;
};

class InsideRunTest : public RunCommandTest {
 protected:
  FakeInside inside_;
  CommandRunner inside_commands_{console_, errors_, &inside_};
};

TEST_F(InsideRunTest, WithoutComspecTheTextGoesUnchangedToTheInterpreterInside) {
  const std::vector<std::string> environment = {"PATH=/bin", "comspec=" + script_, "MARK=x"};
  inside_commands_.set_environment(environment);
  inside_.status = 8;
  EXPECT_EQ(inside_commands_.run("dir *.zip /a-d /b  >dir.dat"), 8);
  EXPECT_EQ(inside_commands_.run("type CMT.TXT "), 8);
  EXPECT_THAT(inside_.texts,
              ::testing::ElementsAre("dir *.zip /a-d /b  >dir.dat", "type CMT.TXT "));
  // The directory of the interpreter installed with the program: here
  // beside it, where the build puts cmdshell.
  EXPECT_EQ(inside_.settings.at(0).own_directory, platform::executable_directory());
  EXPECT_EQ(inside_.settings.at(0).environment, environment);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(InsideRunTest, AComspecEntryAlwaysStartsTheProgramItNames) {
  inside_commands_.set_environment({"COMSPEC=" + script_});
  EXPECT_EQ(inside_commands_.run("dir"), 9);
  EXPECT_EQ(recorded().at(2), "dir");
  EXPECT_TRUE(inside_.texts.empty());
}

// What a command inside writes on the process's own streams: on the screen
// through the console, else on the descriptor after the output queued; and
// a program that it starts gets the terminal as an outside command does.
TEST_F(InsideRunTest, TheOutputOfACommandInsideGoesThroughTheConsole) {
  inside_commands_.set_environment({});
  const int queries = terminal_.query_count();
  EXPECT_EQ(inside_commands_.run("pkzip -k -z A.ZIP <CMT.TXT >nul"), 0);
  EXPECT_EQ(terminal_.query_count(), queries) << "a quiet command asks nothing";
  EXPECT_EQ(terminal_.output().find("\x1b[?25h"), std::string::npos) << terminal_.output();
  inside_.act = [&](platform::CommandConsole& console) {
    EXPECT_EQ(console.write(1, "shown\n"), 0);
    EXPECT_THAT(terminal_.flushed_output(), ::testing::EndsWith("shown\n"));
    console.hand_over();
    EXPECT_FALSE(terminal_.raw()) << "the program started has the terminal's own mode";
  };
  inside_commands_.run("type CMT.TXT");
  EXPECT_TRUE(terminal_.raw());
}

// A stop request while a command runs inside lets it finish, then stops the
// run. In a child process, which the stop ends with the signal's number as
// its status.
TEST_F(InsideRunTest, AStopRequestDuringACommandInsideWaitsForItsEnd) {
  const pid_t child = fork();
  if (child == 0) {
    platform::install_signal_handlers();
    platform::StopRequestHold held;
    end_.signalled_stop_requests = true;
    inside_commands_.set_environment({});
    bool finished = false;
    inside_.act = [&](platform::CommandConsole&) {
      raise(SIGTERM);
      finished = true;
    };
    try {
      inside_commands_.run("pkzip -k -z A.ZIP <CMT.TXT >nul");
    } catch (const ProgramExit& exit) {
      _exit(finished && end_.notices.size() == 1 ? exit.status - 128 : 1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), SIGTERM);
}

// What the interpreter's status says of the listing: a whole one, also an
// empty one, goes on, and so does one that left names out, but as not naming
// every archive; a listing cut short or never written fails the step with
// the nearest code.
TEST(RequireWholeListingTest, GivesTheNearestCodeForAListingNotWrittenInFull) {
  namespace status_of = platform::interpreter_status;
  struct Case {
    int status;
    ErrorCode code;
    bool every_archive = false;  // what it returns when it raises nothing
  };
  for (const Case& c :
       {Case{status_of::kDone, 0, true}, Case{status_of::kNothingFound, 0, true},
        Case{status_of::kIncomplete, 0, false}, Case{status_of::kOutputFull, codes::kDiskFull},
        Case{status_of::kOutputProtected, codes::kPermissionDenied},
        Case{status_of::kOutputFault, codes::kDeviceFault},
        Case{status_of::kOutputRefused, codes::kPathFileAccessError},
        Case{status_of::kFailed, codes::kPathFileAccessError}, Case{2, codes::kPathFileAccessError},
        Case{128 + SIGKILL, codes::kPathFileAccessError}}) {
    bool every_archive = false;
    EXPECT_EQ(code_raised_by([&] { every_archive = require_whole_listing(c.status); }), c.code)
        << "status " << c.status;
    if (c.code == 0) {
      EXPECT_EQ(every_archive, c.every_archive) << "status " << c.status;
    }
  }
}

struct InterpreterCase {
  std::string program_directory;
  std::vector<std::string> programs;  // the paths that are programs
  std::string interpreter;
};

TEST(InstalledInterpreterTest, TheHelperDirectoryFirstThenBesideTheProgram) {
  const std::vector<InterpreterCase> cases = {
      // An installed tree: querno in bin/, its helpers in libexec/querno/.
      {"/opt/q/bin", {"/opt/q/libexec/querno/cmdshell"}, "/opt/q/libexec/querno/cmdshell"},
      // The build tree: cmdshell beside querno.
      {"/src/build/bin", {"/src/build/bin/cmdshell"}, "/src/build/bin/cmdshell"},
      // Both: the helper installed with the program wins over a stranger in bin/.
      {"/usr/bin",
       {"/usr/bin/cmdshell", "/usr/libexec/querno/cmdshell"},
       "/usr/libexec/querno/cmdshell"},
      // Neither: the path beside the program, which then fails to start.
      {"/opt/q/bin", {}, "/opt/q/bin/cmdshell"},
      {"/", {"/libexec/querno/cmdshell"}, "/libexec/querno/cmdshell"},
      {"", {"/cmdshell", "/libexec/querno/cmdshell"}, ""},
  };
  for (const InterpreterCase& c : cases) {
    const auto is_program = [&](const std::string& path) {
      return std::find(c.programs.begin(), c.programs.end(), path) != c.programs.end();
    };
    EXPECT_EQ(installed_interpreter(c.program_directory, "../libexec/querno", is_program),
              c.interpreter)
        << c.program_directory;
  }
}

}  // namespace
}  // namespace querno
