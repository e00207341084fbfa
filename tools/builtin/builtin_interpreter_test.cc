// The interpreter inside querno: the archiver installed beside it runs here
// (the file there is never started), any other program as a child after the
// console let go of the terminal; the endings that the programs would meet
// by a signal or an uncaught exception; and the process as it was after each
// command: its descriptors, its file-size signal, its directory.
#include "tools/builtin/builtin_interpreter.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::builtin {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The console of the tests: what the commands write on descriptors 1 and 2,
// with `failure` as the answer of each such write; and the programs handed
// the terminal.
class RecordingConsole final : public platform::CommandConsole {
 public:
  int write(int fd, std::string_view bytes) override {
    if (fd != 1 && fd != 2) return platform::write_all(fd, bytes);
    written[fd].append(bytes);
    return failure;
  }
  void hand_over() override { ++handed_over; }

  std::map<int, std::string> written;
  int failure = 0;
  int handed_over = 0;
};

// The descriptors that the process has open.
std::set<std::string> open_descriptors() {
  std::set<std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    open.insert(entry.path().filename().string());
  }
  return open;
}

void* file_size_handler() {
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  return reinterpret_cast<void*>(now.sa_handler);
}

void make_program(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

class BuiltinInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(work.file("helpers"));
    // The installed archiver: a file that, if it were ever started, would
    // leave a mark.
    make_program(work.file("helpers/pkzip"), ": > " + work.file("started"));
    setting.own_directory = work.file("helpers");
    setting.environment = {"PATH=/usr/bin:/bin"};
    // The first command opens the one descriptor of the null device.
    interpreter.run("", setting, console);
    write_file(work.file("CMT.TXT"), "The comment\r\n");
    pkzip::testing::shell("cd '" + work.path() +
                          "' && python3 -c 'import zipfile; "
                          "zipfile.ZipFile(\"one.zip\", \"w\").writestr(\"e\", \"data\")'");
  }

  // Runs `text`, and checks that the process is as it was afterwards.
  int run(const std::string& text) {
    const std::set<std::string> descriptors = open_descriptors();
    void* const handler = file_size_handler();
    const std::string directory = std::filesystem::current_path();
    const int status = interpreter.run(text, setting, console);
    EXPECT_EQ(open_descriptors(), descriptors) << text;
    EXPECT_EQ(file_size_handler(), handler) << text;
    EXPECT_EQ(std::filesystem::current_path().string(), directory) << text;
    return status;
  }

  std::string comment() {
    const std::string bytes = read_file(work.file("one.zip"));
    return pkzip::testing::stated_comment(bytes, pkzip::testing::end_record_position(bytes))
        .comment;
  }

  TempDir work;
  testing::WorkingDirectory in_work{work.path()};
  platform::InterpreterSetting setting;
  RecordingConsole console;
  BuiltinInterpreter interpreter;
};

TEST_F(BuiltinInterpreterTest, TheInstalledArchiverRunsInsideOnTheRedirectedStreams) {
  EXPECT_EQ(run("pkzip -k -z one.zip <CMT.TXT >nul"), 0);
  EXPECT_EQ(comment(), "The comment\r\n");
  EXPECT_FALSE(std::filesystem::exists(work.file("started")));
  EXPECT_EQ(console.handed_over, 0);
  EXPECT_TRUE(console.written.empty());
  // Its line on standard output, here not redirected, goes to the console.
  EXPECT_EQ(run("pkzip -z one.zip <CMT.TXT"), 0);
  EXPECT_EQ(console.written[1], "one.zip: comment set (13 bytes)\n");
}

TEST_F(BuiltinInterpreterTest, TheSameFileByAnotherNameIsTheArchiverToo) {
  ASSERT_EQ(link(work.file("helpers/pkzip").c_str(), work.file("again").c_str()), 0);
  EXPECT_EQ(run(work.file("again") + " -z one.zip <CMT.TXT >nul"), 0);
  EXPECT_EQ(comment(), "The comment\r\n");
  EXPECT_FALSE(std::filesystem::exists(work.file("started")));
}

// The archiver runs inside by the file that the interpreter found first, not
// by its name: a program put in its place is started as itself.
TEST_F(BuiltinInterpreterTest, AProgramPutInTheArchiversPlaceRunsAsItself) {
  make_program(work.file("new-pkzip"), "cat > " + work.file("started"));
  ASSERT_EQ(rename(work.file("new-pkzip").c_str(), work.file("helpers/pkzip").c_str()), 0);
  EXPECT_EQ(run("pkzip -z one.zip <CMT.TXT >nul"), 0);
  EXPECT_EQ(read_file(work.file("started")), "The comment\r\n");
  EXPECT_EQ(comment(), "");
}

TEST_F(BuiltinInterpreterTest, AnyOtherProgramIsStartedOnTheRedirectedStreams) {
  // A program of the archiver's name that is not the file beside the
  // interpreter.
  std::filesystem::create_directory(work.file("other"));
  make_program(work.file("other/pkzip"), "cat; echo \"$@\"");
  EXPECT_EQ(run(work.file("other/pkzip") + " -z one.zip <CMT.TXT >out.txt"), 0);
  EXPECT_EQ(read_file(work.file("out.txt")), "The comment\r\n-z one.zip\n");
  EXPECT_EQ(console.handed_over, 1);
  EXPECT_EQ(comment(), "");
}

TEST_F(BuiltinInterpreterTest, TheInterpretersOwnCommandsWriteOnTheirStreams) {
  EXPECT_EQ(run("type CMT.TXT"), 0);
  EXPECT_EQ(console.written[1], "The comment\r\n");
  EXPECT_EQ(run("dir *.zip /a-d /b >dir.dat"), 0);
  EXPECT_EQ(read_file(work.file("dir.dat")), "one.zip\r\n");
  EXPECT_EQ(run("type missing.txt"), 1);
  EXPECT_EQ(console.written[2], "cmdshell: File not found - missing.txt\n");
}

// A write on a pipe that nobody reads ends the command as SIGPIPE ends the
// program, without a word: no "cannot write" line.
TEST_F(BuiltinInterpreterTest, AWriteOnAClosedPipeEndsTheCommandAsTheSignalWould) {
  console.failure = EPIPE;
  EXPECT_EQ(run("type CMT.TXT"), 128 + SIGPIPE);
  EXPECT_EQ(console.written[2], "");
  console.written.clear();
  EXPECT_EQ(run("pkzip -z one.zip <CMT.TXT"), 128 + SIGPIPE);
  // Another failure is the command's own business.
  console.failure = EIO;
  EXPECT_EQ(run("type CMT.TXT"), 1);
  EXPECT_EQ(console.written[2], "cmdshell: type: cannot write: Input/output error\n");
}

// Under a file-size limit the interpreter's own commands end as SIGXFSZ ends
// the program, while the archiver, which ignores it, refuses the change. In
// a child, whose limit it is.
TEST_F(BuiltinInterpreterTest, AFileSizeLimitEndsTheInterpretersCommandsButNotTheArchiver) {
  write_file(work.file("big.txt"), std::string(4096, 'x'));
  write_file(work.file("long.txt"), std::string(3000, 'y'));
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit = {1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (interpreter.run("type big.txt >copy.txt", setting, console) != 128 + SIGXFSZ) _exit(2);
    if (interpreter.run("pkzip -z one.zip <long.txt >nul", setting, console) != 1) _exit(3);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: type, 3: pkzip";
  EXPECT_EQ(read_file(work.file("copy.txt")).size(), 1024u);
  EXPECT_EQ(comment(), "");
}

// An exception that a command does not catch ends it as the program's
// handler would, and the next command runs as usual.
TEST_F(BuiltinInterpreterTest, AnUncaughtExceptionIsAFailedCommandNotTheEnd) {
  struct Case {
    const char* command;
    const char* line;
  };
  for (const Case& c :
       {Case{"pkzip -k -z one.zip <CMT.TXT >nul",
             "pkzip: internal failure: an exception was not caught: no pread\n"},
        Case{"type CMT.TXT >copy.txt",
             "cmdshell: internal failure: an exception was not caught: no pread\n"}}) {
    console.written.clear();
    {
      platform::FaultInjector faults;
      faults.replace<&platform::SystemCalls::pread>(
          [](int, void*, std::size_t, off_t) -> ssize_t { throw std::runtime_error("no pread"); });
      faults.replace<&platform::SystemCalls::read>(
          [](int, void*, std::size_t) -> ssize_t { throw std::runtime_error("no pread"); });
      EXPECT_EQ(run(c.command), 128 + SIGABRT) << c.command;
    }
    EXPECT_EQ(console.written[2], c.line);
  }
  EXPECT_EQ(comment(), "");
  EXPECT_EQ(run("pkzip -k -z one.zip <CMT.TXT >nul"), 0);
  EXPECT_EQ(comment(), "The comment\r\n");
}

// Runs `text` in a child, whose signals it sets, after a request to end the
// run has come: 0 when the command ended with the request's status and left
// the request for the run, 2 when it went on, 3 when it took the request.
int exit_after_a_request_to_end(BuiltinInterpreter& interpreter, const std::string& text,
                                const platform::InterpreterSetting& setting,
                                RecordingConsole& console) {
  const pid_t child = fork();
  if (child == 0) {
    platform::install_signal_handlers();
    platform::StopRequestHold held;
    raise(SIGTERM);
    if (interpreter.run(text, setting, console) != 128 + SIGTERM) _exit(2);
    _exit(platform::take_stop_request() == SIGTERM ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A request to end the run that comes before the archiver writes stops it
// where the signal would have ended the program, the archive as it was; the
// request stays for the run.
TEST_F(BuiltinInterpreterTest, ARequestToEndBeforeTheWritesStopsTheArchiver) {
  EXPECT_EQ(exit_after_a_request_to_end(interpreter, "pkzip -k -z one.zip <CMT.TXT >nul", setting,
                                        console),
            0)
      << "2: the archiver went on, 3: the request was taken";
  EXPECT_EQ(comment(), "");
  EXPECT_TRUE(console.written.empty());
}

// A request to end the run ends a listing before its next directory, as the
// signal ends the program, with nothing more written.
TEST_F(BuiltinInterpreterTest, ARequestToEndEndsTheListing) {
  EXPECT_EQ(exit_after_a_request_to_end(interpreter, "dir /a-d /b /s >dir.dat", setting, console),
            0)
      << "2: the listing went on, 3: the request was taken";
  EXPECT_EQ(read_file(work.file("dir.dat")), "");
  EXPECT_TRUE(console.written.empty());
}

TEST_F(BuiltinInterpreterTest, HelpAndTheRefusalsOfTheProgramsAreTheirs) {
  EXPECT_EQ(run("pkzip --version"), 0);
  EXPECT_EQ(console.written[1].rfind("pkzip ", 0), 0u);
  EXPECT_EQ(run("nosuchprogram"), 127);
  EXPECT_EQ(run("dir | more"), 1);
  EXPECT_EQ(run("pkzip -x one.zip"), 2);
}

}  // namespace
}  // namespace querno::builtin
