/*
 * Runs a program on a fresh pseudo-terminal and carries bytes between it and the screen emulator,
 * all on the caller's thread. start() sets up the pty, installs the handler for the emulator's
 * replies and forks; after that output and replies move only while the caller pumps or waits. Both
 * loop over step(), which queues due replies, writes input, polls, reaps and then reads. Typed
 * keys and replies share one queue, so they reach the program in the order they were queued. The
 * program counts as finished only once it is reaped and a later read finds the pty empty.
 */
#include "tests/harness/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace querno::testing {
namespace {

using Clock = std::chrono::steady_clock;
// The longest single poll, so that wait_until also notices conditions that no output announces,
// such as a file that appears.
constexpr std::chrono::milliseconds kSlice{10};

// The default argument reads errno at the call, so a caller that makes other system calls in
// between must save the value and pass it, as spawn() does for fork.
[[noreturn]] void fail(const std::string& what, int error = errno) {
  throw std::runtime_error("PtySession: " + what + ": " + strerror(error));
}

// Applies one "NAME=value" (set) or "NAME" (remove) change to `environment`.
void change_environment(std::vector<std::string>& environment, const std::string& change) {
  std::string name = change.substr(0, change.find('='));
  // The '=' must follow the name directly: removing "TERM" drops "TERM=xterm" but keeps
  // "TERMINFO=/x", whose fifth character is 'I'.
  std::erase_if(environment, [&](const std::string& entry) {
    return entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() &&
           entry[name.size()] == '=';
  });
  if (change.find('=') != std::string::npos) environment.push_back(change);
}

std::vector<std::string> child_environment(const PtyOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  change_environment(environment, "TERM=xterm-256color");
  change_environment(environment, "LANG=C.UTF-8");
  change_environment(environment, "NO_COLOR");
  // Applied last, so a test's own change overrides the defaults above.
  for (const std::string& change : options.environment) change_environment(environment, change);
  return environment;
}

// The program's path: argv[0] itself when it holds a '/', else the first
// executable match in the child's PATH.
std::string program_path(const std::string& name, const std::vector<std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) path = entry.substr(5);
  }
  size_t start = 0;
  while (start <= path.size()) {
    // The last element has no ':' after it, so npos is cut to the length. With "/bin:/usr/bin" (13
    // characters) end is 4, then 13, and start becomes 14, which ends the loop.
    size_t end = std::min(path.find(':', start), path.size());
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // execve does not search PATH, so an unknown name normally fails there and comes back to start()
  // as an "execve" error.
  return name;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Everything the child needs, prepared before fork so that the child only
// makes system calls.
struct ChildPlan {
  std::string slave_path;
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  // Both pointer lists point into the strings above, so they are filled last and those vectors
  // must not change afterwards.
  std::vector<char*> argv_pointers;
  std::vector<char*> environment_pointers;
  const PtyOptions* options;
  int report_fd;
};

// What the child reports through the pipe when it cannot exec.
struct ChildFailure {
  // An index into kStageNames; the numbers in run_child and the order of the names must change
  // together.
  int stage;
  int error;
};

constexpr const char* kStageNames[] = {
    "setsid",           "open pty", "TIOCSCTTY", "open stdin_file",
    "open stdout_file", "dup2",     "chdir",     "execve"};

[[noreturn]] void child_fails(int report_fd, int stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = write(report_fd, &failure, sizeof failure);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers that fork copied from the test process.
  _exit(127);
}

// Blocked and ignored signals survive exec, so without this the program could inherit a test
// runner's ignored SIGINT. The calls for SIGKILL and SIGSTOP fail, which changes nothing.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
}

int open_or_fail(const std::string& path, int flags, int fallback, int report_fd, int stage) {
  if (path.empty()) return fallback;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) child_fails(report_fd, stage);
  return fd;
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  const PtyOptions& options = *plan.options;
  int report = plan.report_fd;
  reset_signals();
  // A new session has no controlling terminal, which TIOCSCTTY needs, and makes the child's
  // process group equal to its pid, which signal() and the destructor rely on for kill(-pid_).
  if (setsid() < 0) child_fails(report, 0);
  int tty = open(plan.slave_path.c_str(), O_RDWR);
  if (tty < 0) child_fails(report, 1);
  if (ioctl(tty, TIOCSCTTY, 0) < 0) child_fails(report, 2);
  int in = open_or_fail(options.stdin_file, O_RDONLY, tty, report, 3);
  int out = open_or_fail(options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, tty, report, 4);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(tty, 2) < 0) child_fails(report, 5);
  // Without redirections all three are the same descriptor; the repeated close then just fails.
  for (int fd : {tty, in, out}) {
    if (fd > 2) close(fd);
  }
  // The program inherits nothing of the test process but 0, 1 and 2 (the
  // report pipe closes at exec).
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // Comes after the redirections are opened, so their relative paths do not depend on it, while a
  // relative program path with a '/' is resolved by execve in the new directory.
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) < 0) {
    child_fails(report, 6);
  }
  execve(plan.program.c_str(), plan.argv_pointers.data(), plan.environment_pointers.data());
  child_fails(report, 7);
}

}  // namespace

PtySession::PtySession() : screen_(std::make_unique<TerminalScreen>(25, 80)) {}

PtySession::~PtySession() {
  if (running()) {
    // The negative pid reaches the whole group, including commands the program started in it.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_fd_ >= 0) close(master_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
}

void PtySession::start(const PtyOptions& options) {
  // A start() that threw after the pty was opened counts as a call too, so a retry needs a new
  // session.
  if (master_fd_ >= 0) throw std::runtime_error("PtySession: start() called twice");
  if (options.argv.empty()) throw std::runtime_error("PtySession: argv is empty");
  screen_ = std::make_unique<TerminalScreen>(options.rows, options.columns);
  open_pty(options);
  // Fed before the reply handler is installed, so a cursor request in the preload puts no answer
  // into the program's input.
  screen_->feed(options.preload);
  answer_replies_ = options.answer_cursor_reports;
  reply_delay_ = options.reply_delay;
  replies_to_drop_ = options.replies_dropped;
  // Runs inside feed(), while read_output() is working. With replies_dropped = 2 the first two
  // replies vanish and the third is queued; with no delay it is due at once and the flush at the
  // end of step() sends it.
  screen_->set_reply_handler([this](std::string_view reply) {
    if (!answer_replies_) return;
    if (replies_to_drop_ > 0) {
      --replies_to_drop_;
      return;
    }
    replies_on_the_way_.emplace_back(Clock::now() + reply_delay_, std::string(reply));
    deliver_replies();
  });
  spawn(options);
}

void PtySession::open_pty(const PtyOptions& options) {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_fd_ < 0) fail("posix_openpt");
  if (fcntl(master_fd_, F_SETFD, FD_CLOEXEC) < 0) fail("fcntl");
  // read_output() reads until nothing is left and flush_input() writes until the pty is full; on a
  // blocking descriptor either could hang past every timeout.
  if (fcntl(master_fd_, F_SETFL, O_NONBLOCK) < 0) fail("fcntl");
  if (grantpt(master_fd_) < 0 || unlockpt(master_fd_) < 0) fail("grantpt/unlockpt");
  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) != 0) fail("ptsname_r");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (ioctl(master_fd_, TIOCSWINSZ, &size) < 0) fail("TIOCSWINSZ");
  // Kept open so that the pty outlives the program: its modes stay readable
  // and reading the master never fails with EIO.
  slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_fd_ < 0) fail(std::string("open ") + name);
  slave_path_ = name;
  if (tcgetattr(slave_fd_, &initial_mode_) < 0) fail("tcgetattr");
}

void PtySession::spawn(const PtyOptions& options) {
  ChildPlan plan;
  plan.slave_path = slave_path_;
  plan.argv = options.argv;
  plan.environment = child_environment(options);
  plan.program = program_path(options.argv[0], plan.environment);
  plan.argv_pointers = pointers(plan.argv);
  plan.environment_pointers = pointers(plan.environment);
  plan.options = &options;
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) fail("pipe2");
  plan.report_fd = report[1];
  pid_ = fork();
  if (pid_ == 0) run_child(plan);
  int fork_error = errno;
  // The parent's copy must go before the read below: a successful exec closes the child's copy,
  // and only with no writer left does read return 0.
  close(report[1]);
  ChildFailure failure{};
  ssize_t got = -1;
  if (pid_ > 0) {
    do got = read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
  }
  close(report[0]);
  if (pid_ < 0) fail("fork", fork_error);
  if (got <= 0) return;
  // A report means the child is already on its way to _exit, so the blocking wait is short.
  // Resetting pid_ then makes the session look as if no program had started.
  reap(true);
  pid_ = -1;
  fail(std::string(kStageNames[failure.stage]) + " for " + options.argv[0], failure.error);
}

void PtySession::send(std::string_view bytes) {
  pending_input_.append(bytes);
  flush_input();
}

void PtySession::pump(std::chrono::milliseconds duration) {
  auto deadline = Clock::now() + duration;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    step(std::min(kSlice, left));
  }
  // Gives even a zero duration one pass over what is already buffered.
  step(std::chrono::milliseconds(0));
}

bool PtySession::wait_until(const std::function<bool()>& predicate,
                            std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the end and the deadline, so a condition met by the program's last output
    // still counts, and a zero timeout still tests once.
    if (predicate()) return true;
    if (finished()) return false;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    step(std::min(kSlice, left));
  }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_->screen_text().find(text) != std::string::npos; },
                    timeout);
}

bool PtySession::wait_for_exit(std::chrono::milliseconds timeout) {
  return wait_until([this] { return finished(); }, timeout);
}

// Also guards the kill calls: a pid that has been reaped may belong to another process, and -1 is
// no program at all.
bool PtySession::running() const { return pid_ > 0 && exit_status_ == kStillRunning; }

void PtySession::signal(int number) {
  if (running()) kill(-pid_, number);
}

void PtySession::resize(int rows, int columns) {
  // Output not yet read is drawn at the new size; pump first if it belongs to the old one.
  screen_->resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_fd_, TIOCSWINSZ, &size) < 0) fail("TIOCSWINSZ");
}

void PtySession::deliver_replies() {
  const auto now = Clock::now();
  // The delay is the same for all replies of a session, so the queue is in order of arrival and
  // checking the front is enough.
  while (!replies_on_the_way_.empty() && replies_on_the_way_.front().first <= now) {
    pending_input_.append(replies_on_the_way_.front().second);
    replies_on_the_way_.erase(replies_on_the_way_.begin());
  }
}

termios PtySession::terminal_mode() const {
  if (slave_fd_ < 0) throw std::runtime_error("PtySession: terminal_mode() before start()");
  termios mode{};
  if (tcgetattr(slave_fd_, &mode) < 0) fail("tcgetattr");
  return mode;
}

bool PtySession::step(std::chrono::milliseconds timeout) {
  if (master_fd_ < 0) return false;
  deliver_replies();
  if (!replies_on_the_way_.empty()) {
    auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
        replies_on_the_way_.front().first - Clock::now());
    // Wakes the poll when the next reply is due: with a 10 ms timeout, a reply due in 4 ms
    // shortens it to 4, one due in 400 ms leaves it at 10, and an overdue one makes it 0.
    timeout = std::clamp(due, std::chrono::milliseconds(0), timeout);
  }
  flush_input();
  // POLLOUT is asked for only with input pending; a pty with room is always writable, and the poll
  // would otherwise return at once and spin.
  pollfd watch{master_fd_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
  poll(&watch, 1, static_cast<int>(timeout.count()));
  // Reaped before reading: the read below then sees everything it wrote.
  reap(false);
  bool got = read_output();
  // Sends replies that the read above has just produced, without waiting for the next step.
  flush_input();
  return got;
}

bool PtySession::read_output() {
  char buffer[4096];
  bool got = false;
  // At most 64 reads of 4096 bytes (256 KiB) per step, so a program that never stops writing
  // cannot keep the callers from checking their deadlines. Reaching the limit leaves drained_
  // unset and the next step reads on.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t count = read(master_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (!running()) drained_ = true;
      return got;
    }
    raw_output_.append(buffer, static_cast<size_t>(count));
    screen_->feed(std::string_view(buffer, static_cast<size_t>(count)));
    got = true;
  }
  return got;
}

void PtySession::flush_input() {
  while (master_fd_ >= 0 && !pending_input_.empty()) {
    ssize_t count = write(master_fd_, pending_input_.data(), pending_input_.size());
    if (count < 0 && errno == EINTR) continue;
    // The pty is full: the rest stays queued and step() polls for room.
    if (count <= 0) return;
    pending_input_.erase(0, static_cast<size_t>(count));
  }
}

void PtySession::reap(bool block) {
  if (!running()) return;
  int status = 0;
  pid_t result;
  do result = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (result < 0 && errno == EINTR);
  // With WNOHANG the result is 0 while the program still runs.
  if (result != pid_) return;
  // SIGTERM (15) gives 143, the same number as a program that itself exits with 143; callers
  // cannot tell the two apart.
  exit_status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace querno::testing
