// The POSIX terminal on a pseudo-terminal that stands in for /dev/tty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/terminal.h"
#include "platform/terminal_description.h"
#include "platform/testing/fault_injector.h"
#include "platform/xterm.h"

namespace querno::platform {
namespace {

using std::chrono::milliseconds;

// The terminal side of the pty that open("/dev/tty") gives in these tests,
// and the emulator's side.
int terminal_side = -1;
int emulator_side = -1;
std::string terminal_path;
// The most that one write takes: 0 for no limit.
std::size_t largest_write = 0;
// What the emulator answers when the program sends a cursor-position request.
std::string answer_to_request;

int open_pty(const char* path, int flags, mode_t mode) {
  if (std::string(path) != "/dev/tty") return ::open(path, flags, mode);
  return ::open(terminal_path.c_str(), flags, mode);
}

ssize_t write_slowly(int fd, const void* buffer, std::size_t count) {
  ssize_t written = ::write(fd, buffer, largest_write ? std::min(count, largest_write) : count);
  std::string_view bytes(static_cast<const char*>(buffer), count);
  if (!answer_to_request.empty() && bytes.find(xterm::kCursorReportRequest) != bytes.npos) {
    EXPECT_EQ(::write(emulator_side, answer_to_request.data(), answer_to_request.size()),
              static_cast<ssize_t>(answer_to_request.size()));
  }
  return written;
}

// The process group in the terminal's foreground: this process's own, or
// another one (the program runs in the background).
bool in_background = false;
pid_t foreground_group(int) { return in_background ? ::getpgrp() + 1 : ::getpgrp(); }
// kill() as the program uses it to stop for terminal input: noted, and what a
// shell would do next, when `brought_to_foreground`.
std::vector<int> signals_sent;
bool brought_to_foreground = false;
int kill_noted(pid_t pid, int number) {
  EXPECT_EQ(pid, 0);
  signals_sent.push_back(number);
  if (brought_to_foreground) {
    in_background = false;
    ::raise(SIGCONT);
  }
  return 0;
}
// poll() that says input has come, where another reader takes it first.
int poll_seeing_input(struct pollfd* fds, nfds_t count, int timeout_ms) {
  if ((fds[0].events & POLLIN) == 0) return ::poll(fds, count, timeout_ms);
  fds[0].revents = POLLIN;
  return 1;
}

// Every byte the terminal still holds as input.
std::string pending_keys(Terminal& terminal) {
  // The reading ends at the first 30 ms without a byte, so each call costs at least that wait.
  std::string keys;
  while (auto byte = terminal.read_byte(milliseconds(30))) keys.push_back(static_cast<char>(*byte));
  return keys;
}

// The bytes that wait in the terminal's input, read past the program.
std::string waiting_in_terminal() {
  const int flags = ::fcntl(terminal_side, F_GETFL);
  ::fcntl(terminal_side, F_SETFL, flags | O_NONBLOCK);
  std::string bytes;
  char buffer[64];
  for (ssize_t count; (count = ::read(terminal_side, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::fcntl(terminal_side, F_SETFL, flags);
  return bytes;
}

class PosixTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_side_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(program_side_, 0);
    ASSERT_EQ(::grantpt(program_side_), 0);
    ASSERT_EQ(::unlockpt(program_side_), 0);
    emulator_side = program_side_;
    terminal_path = ::ptsname(program_side_);
    terminal_side = ::open(terminal_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_side, 0);
    ASSERT_EQ(::tcgetattr(terminal_side, &start_mode_), 0);
    in_background = brought_to_foreground = false;
    signals_sent.clear();
    largest_write = 0;
    answer_to_request.clear();
    faults_.replace<&SystemCalls::tcgetpgrp>(foreground_group);
    faults_.replace<&SystemCalls::kill>(kill_noted);
    faults_.replace<&SystemCalls::open>(open_pty);
    faults_.replace<&SystemCalls::write>(write_slowly);
  }
  void TearDown() override {
    ::close(terminal_side);
    ::close(program_side_);
  }

  std::unique_ptr<Terminal> make_terminal() { return make_posix_terminal(); }
  // What the program wrote, read on the emulator's side of the pty.
  std::string written(milliseconds wait = milliseconds(200)) {
    std::string bytes;
    pollfd wanted{program_side_, POLLIN, 0};
    while (::poll(&wanted, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[512];
      ssize_t count = ::read(program_side_, buffer, sizeof buffer);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
      wait = milliseconds(20);
    }
    return bytes;
  }
  // Whatever is left in the terminal's input, line or no line.
  std::string input_left() {
    termios reading = start_mode_;
    reading.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    reading.c_cc[VMIN] = 0;
    reading.c_cc[VTIME] = 0;
    EXPECT_EQ(::tcsetattr(terminal_side, TCSANOW, &reading), 0);
    std::string left;
    char buffer[64];
    for (ssize_t count; (count = ::read(terminal_side, buffer, sizeof buffer)) > 0;) {
      left.append(buffer, static_cast<std::size_t>(count));
    }
    return left;
  }
  // Keys typed (or replies sent) by the terminal.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(program_side_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  int program_side_ = -1;
  termios start_mode_{};
  // In place for the whole test, and in the children that it forks.
  FaultInjector faults_;
};

TEST_F(PosixTerminalTest, OutputWaitsForFlushAndGoesOutInOneWrite) {
  auto terminal = make_terminal();
  ASSERT_TRUE(terminal->present());
  terminal->write("abc");
  terminal->write("def");
  EXPECT_EQ(written(milliseconds(50)), "");
  terminal->flush();
  EXPECT_EQ(written(), "abcdef");
  EXPECT_EQ(faults_.calls<&SystemCalls::write>(), 1);
}

TEST_F(PosixTerminalTest, FlushGoesOnAfterInterruptionsAndShortWrites) {
  auto terminal = make_terminal();
  faults_.fail<&SystemCalls::write>(EINTR, 2);
  faults_.fail<&SystemCalls::write>(EAGAIN, 2);  // a terminal that takes nothing for a moment
  largest_write = 3;
  terminal->write("0123456789");
  terminal->flush();
  EXPECT_EQ(written(), "0123456789");
}

TEST_F(PosixTerminalTest, ReadsTypedBytesAndTimesOut) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  type("xy");
  faults_.fail<&SystemCalls::poll>(EINTR);
  EXPECT_EQ(terminal->read_byte(std::nullopt), 'x');
  EXPECT_EQ(terminal->read_byte(milliseconds(100)), 'y');
  EXPECT_EQ(terminal->read_byte(milliseconds(30)), std::nullopt);
  type("abc");
  EXPECT_EQ(terminal->read_byte(milliseconds(500)), 'a');
  terminal->discard_input();
  EXPECT_EQ(terminal->read_byte(milliseconds(30)), std::nullopt);
}

// Keys typed ahead are left in the terminal, for a prompt or for the shell:
// while any wait no request goes out, and the answer is read up to its end,
// so that what follows it stays there too. Keys that come between the
// request and its answer are kept as input.
TEST_F(PosixTerminalTest, KeysTypedAheadStayInTheTerminal) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  type("k");
  answer_to_request = "\x1b[7;12R";
  EXPECT_EQ(terminal->query_cursor(milliseconds(2000)), std::nullopt);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(waiting_in_terminal(), "k");
  answer_to_request = "\x1b[7;12R\x1b[A";
  EXPECT_EQ(terminal->query_cursor(milliseconds(2000)), (CursorPosition{7, 12}));
  EXPECT_EQ(written(), xterm::kCursorReportRequest);
  EXPECT_EQ(waiting_in_terminal(), "\x1b[A");
  answer_to_request = "x\x1b[8;1R";
  EXPECT_EQ(terminal->query_cursor(milliseconds(2000)), (CursorPosition{8, 1}));
  EXPECT_EQ(pending_keys(*terminal), "x");
}

TEST_F(PosixTerminalTest, NoSecondRequestWhileTheFirstIsUnanswered) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  EXPECT_EQ(terminal->query_cursor(milliseconds(100)), std::nullopt);
  EXPECT_EQ(written(), xterm::kCursorReportRequest);
  type("q\x1b[3");
  EXPECT_EQ(terminal->query_cursor(milliseconds(100)), std::nullopt);
  EXPECT_EQ(written(milliseconds(50)), "");
  EXPECT_EQ(pending_keys(*terminal), "q\x1b[3");
}

// A report that comes after the wait is no key and not the answer to a later
// request; once it is in, requests go out again.
TEST_F(PosixTerminalTest, ALateAnswerIsSwallowedAndTheNextRequestGoesOut) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  EXPECT_EQ(terminal->query_cursor(milliseconds(50)), std::nullopt);
  EXPECT_EQ(written(), xterm::kCursorReportRequest);
  type("a\x1b[3;4Rb");
  EXPECT_EQ(pending_keys(*terminal), "ab");
  answer_to_request = "\x1b[9;1R";
  EXPECT_EQ(terminal->query_cursor(milliseconds(2000)), (CursorPosition{9, 1}));
  EXPECT_EQ(written(), xterm::kCursorReportRequest);
}

// The start of a report held back for the rest of it is given as keys when
// the rest does not come.
TEST_F(PosixTerminalTest, AnUnfinishedReportIsKeys) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  type("\x1b[12;");
  EXPECT_EQ(terminal->read_byte(std::nullopt), 0x1b);
  EXPECT_EQ(pending_keys(*terminal), "[12;");
}

// Before the terminal echoes again, the late answer of a terminal that does
// answer is waited for and taken in, so that it reaches neither the screen
// nor the next program.
TEST_F(PosixTerminalTest, LeavingRawModeTakesInALateAnswer) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  answer_to_request = "\x1b[2;2R";
  ASSERT_TRUE(terminal->query_cursor(milliseconds(2000)));
  answer_to_request.clear();
  EXPECT_EQ(terminal->query_cursor(milliseconds(50)), std::nullopt);
  type("\x1b[5;5R");
  terminal->set_raw_mode(false);
  EXPECT_EQ(input_left(), "");
}

// Another reader of the terminal (a pager) may take the bytes that poll()
// saw: the wait for the answer ends on time all the same. Run in a child,
// so that a wait that does not end fails the test instead of hanging it.
TEST_F(PosixTerminalTest, TheWaitForAnAnswerEndsOnTimeWhenAnotherReaderTakesIt) {
  faults_.replace<&SystemCalls::poll>(poll_seeing_input);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    auto terminal = make_posix_terminal();
    terminal->set_raw_mode(true);
    ::_exit(terminal->query_cursor(milliseconds(100)) ? 1 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the wait did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixTerminalTest, InTheBackgroundTheModeStaysAndNothingIsAsked) {
  in_background = true;
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
  EXPECT_EQ(terminal->query_cursor(milliseconds(100)), std::nullopt);
  EXPECT_EQ(written(milliseconds(50)), "");
  terminal->set_raw_mode(false);
  EXPECT_TRUE(signals_sent.empty());
}

// A key read in the background stops the program as a read would (SIGTTIN
// to its process group); in the foreground again it takes raw mode and
// reads.
TEST_F(PosixTerminalTest, AKeyReadInTheBackgroundWaitsForTheForeground) {
  in_background = true;
  brought_to_foreground = true;
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  type("k");
  EXPECT_EQ(terminal->read_byte(milliseconds(1000)), 'k');
  EXPECT_EQ(signals_sent, std::vector<int>{SIGTTIN});
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
}

// A stop that the system discards (no shell watches the process group)
// leaves the program in the background: it reads nothing.
TEST_F(PosixTerminalTest, AKeyReadInTheBackgroundWithoutAShellReadsNothing) {
  in_background = true;
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  type("k");
  EXPECT_EQ(terminal->read_byte(milliseconds(100)), std::nullopt);
  EXPECT_EQ(signals_sent, std::vector<int>{SIGTTIN});
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
}

TEST_F(PosixTerminalTest, RawModeAndBack) {
  auto terminal = make_terminal();
  terminal->set_raw_mode(true);
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(mode.c_lflag & ISIG, 0u) << "Ctrl-C stops the program while it writes";
  EXPECT_EQ(mode.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(mode.c_cc[VMIN], 1);
  // While keys are read, Ctrl-C and the other signal keys are keys; the mode
  // follows a switch into raw mode as well.
  terminal->set_reading_keys(true);
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  terminal->set_raw_mode(false);
  terminal->set_raw_mode(true);
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag & ISIG, 0u);
  terminal->set_reading_keys(false);
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_NE(mode.c_lflag & ISIG, 0u);
  terminal->set_raw_mode(false);
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
  EXPECT_EQ(mode.c_iflag, start_mode_.c_iflag);
  terminal->set_raw_mode(true);
  terminal.reset();  // the end of the terminal restores the mode too
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
}

TEST_F(PosixTerminalTest, SizeFromTheTerminalOrTheFallback) {
  winsize window{};
  window.ws_row = 43;
  window.ws_col = 132;
  ASSERT_EQ(::ioctl(program_side_, TIOCSWINSZ, &window), 0);
  auto terminal = make_terminal();
  EXPECT_EQ(terminal->size().columns, 132);
  EXPECT_EQ(terminal->size().rows, 43);
  faults_.fail<&SystemCalls::get_window_size>(ENOTTY, FaultInjector::kEvery);
  // Asked again only once the window has changed.
  EXPECT_EQ(terminal->size().columns, 132);
  ASSERT_EQ(::raise(SIGWINCH), 0);
  EXPECT_EQ(terminal->size().columns, 80);
  EXPECT_EQ(terminal->size().rows, 25);
}

TEST_F(PosixTerminalTest, WithoutATerminalEverythingIsANoOp) {
  faults_.fail<&SystemCalls::open>(ENXIO, FaultInjector::kEvery);
  auto terminal = make_terminal();
  EXPECT_FALSE(terminal->present());
  terminal->write("lost");
  terminal->flush();
  terminal->set_raw_mode(true);
  EXPECT_EQ(terminal->query_cursor(milliseconds(10)), std::nullopt);
  EXPECT_EQ(terminal->read_byte(std::nullopt), std::nullopt);
  EXPECT_EQ(terminal->size().columns, 80);
  EXPECT_EQ(faults_.calls<&SystemCalls::write>(), 0);
}

TEST_F(PosixTerminalTest, ContinueSignalAsksForARedrawAtTheNextFlush) {
  auto terminal = make_terminal();
  int redraws = 0;
  terminal->set_resume_handler([&] { ++redraws; });
  terminal->set_raw_mode(true);
  // In a single thread raise returns only after the handler has run, so the next flush already
  // sees the signal.
  ASSERT_EQ(::raise(SIGCONT), 0);
  terminal->flush();
  EXPECT_EQ(redraws, 1);
  terminal->flush();
  // The first flush used the request up; one signal gives one redraw.
  EXPECT_EQ(redraws, 1);
  terminal->set_raw_mode(false);
  ASSERT_EQ(::raise(SIGCONT), 0);
  terminal->flush();
  // Outside raw mode the signal leaves no redraw due, so the count stays at 1.
  EXPECT_EQ(redraws, 1);
}

// Runs `child` in a forked process that has the terminal in raw mode.
pid_t run_in_child(void (*child)(Terminal&)) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A process group of its own, which the test's process watches from
  // outside, so that a stop signal does stop it.
  ::setpgid(0, 0);
  auto terminal = make_posix_terminal();
  terminal->set_raw_mode(true);
  terminal->write("\x1b[?25l");
  terminal->flush();
  child(*terminal);
  ::_exit(3);
}

TEST_F(PosixTerminalTest, TerminationSignalRestoresTheTerminalAndEnds) {
  pid_t pid = run_in_child([](Terminal&) { ::raise(SIGTERM); });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(written(),
            std::string("\x1b[?25l") + xterm::restoring_sequence(describe_this_terminal()));
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
}

// The write end of a pipe on which a child says that the answer to its
// cursor-position request is on its way.
int answer_on_its_way = -1;

// A signal that ends the program while the answer to a cursor-position
// request is on its way: the handler waits for the answer and drops it before
// the terminal echoes again, so that it is not left for the shell to read.
TEST_F(PosixTerminalTest, TerminationSignalDropsTheAnswerOnItsWay) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t late_terminal = ::fork();
  if (late_terminal == 0) {
    char byte = 0;
    ::close(go[1]);
    if (::read(go[0], &byte, 1) == 1) {
      ::usleep(200 * 1000);
      if (::write(emulator_side, "\x1b[5;5R", 6) != 6) ::_exit(1);
    }
    ::_exit(0);
  }
  ASSERT_GT(late_terminal, 0);
  ::close(go[0]);
  answer_on_its_way = go[1];
  answer_to_request = "\x1b[2;2R";
  const pid_t pid = run_in_child([](Terminal& terminal) {
    if (!terminal.query_cursor(milliseconds(2000))) ::_exit(4);
    answer_to_request.clear();
    if (terminal.query_cursor(milliseconds(50))) ::_exit(5);
    if (::write(answer_on_its_way, "g", 1) != 1) ::_exit(6);
    ::raise(SIGTERM);
  });
  ASSERT_GT(pid, 0);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(::waitpid(late_terminal, nullptr, 0), late_terminal);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
  EXPECT_EQ(input_left(), "");
}

// While an outside command runs, the terminal is in its normal mode but may
// still show the program's colours and cursor: a termination restores it too.
TEST_F(PosixTerminalTest, TerminationSignalWhileACommandHasTheTerminalRestoresIt) {
  pid_t pid = run_in_child([](Terminal& terminal) {
    terminal.set_raw_mode(false);
    ::raise(SIGTERM);
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(written(),
            std::string("\x1b[?25l") + xterm::restoring_sequence(describe_this_terminal()));
}

TEST_F(PosixTerminalTest, TerminationSignalBeforeRawModeWritesNothing) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto terminal = make_posix_terminal();
    ::raise(SIGTERM);
    ::_exit(3);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(written(), "");
}

TEST_F(PosixTerminalTest, StopRestoresTheTerminalAndContinueTakesItBack) {
  pid_t pid = run_in_child([](Terminal& terminal) {
    ::raise(SIGTSTP);
    // Going on after SIGCONT: the redraw is due.
    terminal.set_resume_handler([&] { terminal.write("redrawn"); });
    terminal.flush();
    terminal.flush();
    ::_exit(0);
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start_mode_.c_lflag);
  EXPECT_EQ(written(),
            std::string("\x1b[?25l") + xterm::restoring_sequence(describe_this_terminal()));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(written(), "redrawn");
  ASSERT_EQ(::tcgetattr(terminal_side, &mode), 0);
  EXPECT_EQ(mode.c_lflag & ICANON, 0u);
}

// --- Standard streams --------------------------------------------------------

std::string standard_output;
std::string standard_input;

// Takes over standard output alone and accepts every byte, so short writes do not occur here.
ssize_t write_captured(int fd, const void* buffer, std::size_t count) {
  if (fd != STDOUT_FILENO) return ::write(fd, buffer, count);
  standard_output.append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

ssize_t read_scripted(int fd, void* buffer, std::size_t count) {
  if (fd != STDIN_FILENO) return ::read(fd, buffer, count);
  std::size_t taken = std::min(count, standard_input.size());
  standard_input.copy(static_cast<char*>(buffer), taken);
  standard_input.erase(0, taken);
  return static_cast<ssize_t>(taken);
}

int always_a_tty(int) { return 1; }
// Both session calls give 7, so the stream's terminal belongs to the session of the process.
pid_t session_seven(int) { return 7; }
pid_t session_of_process(pid_t) { return 7; }
// This is how tcgetsid fails for a terminal that does not control the calling process.
pid_t no_session(int) {
  errno = ENOTTY;
  return -1;
}

TEST(PosixStandardStreamsTest, ConsoleWhenTheStreamIsTheControllingTerminal) {
  FaultInjector faults;
  faults.replace<&SystemCalls::isatty>(always_a_tty);
  faults.replace<&SystemCalls::tcgetsid>(session_seven);
  faults.replace<&SystemCalls::getsid>(session_of_process);
  {
    auto streams = make_posix_standard_streams();
    EXPECT_TRUE(streams->output_is_console());
    EXPECT_TRUE(streams->input_is_console());
  }
  faults.replace<&SystemCalls::tcgetsid>(no_session);  // a terminal, but another one
  auto streams = make_posix_standard_streams();
  EXPECT_FALSE(streams->output_is_console());
}

TEST(PosixStandardStreamsTest, BufferedOutputAndByteWiseInput) {
  FaultInjector faults;
  faults.replace<&SystemCalls::write>(write_captured);
  faults.replace<&SystemCalls::read>(read_scripted);
  faults.count_only<&SystemCalls::read>(
      [](int fd, void*, std::size_t) { return fd == STDIN_FILENO; });
  standard_output.clear();
  standard_input = "A:\\NOTE.TXT\r\n";
  faults.fail<&SystemCalls::read>(EINTR);
  auto streams = make_posix_standard_streams();
  streams->write_output("All done!");
  streams->write_output("\r\n");
  EXPECT_EQ(standard_output, "");
  streams->flush_output();
  EXPECT_EQ(standard_output, "All done!\r\n");
  std::string read;
  while (auto byte = streams->read_input_byte()) read.push_back(static_cast<char>(*byte));
  EXPECT_EQ(read, "A:\\NOTE.TXT\r\n");
  EXPECT_EQ(streams->read_input_byte(), std::nullopt);
}

}  // namespace
}  // namespace querno::platform
