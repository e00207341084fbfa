// Starting programs with vfork and execve, replacing the running one with execv.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

extern "C" char** environ;

namespace querno::platform {
namespace {

// A null-terminated array over `strings` (an argv or an envp), which must
// outlive it.
std::vector<char*> pointer_array(const std::vector<std::string>& strings) {
  std::vector<char*> array;
  array.reserve(strings.size() + 1);
  for (const std::string& each : strings) array.push_back(const_cast<char*>(each.c_str()));
  array.push_back(nullptr);
  return array;
}

// The shell's convention for a wait status: the exit status, or 128 + the
// signal that ended the program.
int shell_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

// Makes `fd` the child's descriptor `target`; false when that fails.
bool put_on(int fd, int target) {
  return fd == target || system_calls().dup2(fd, target) == target;
}

// The child's side of start_child: its standard input and output, SIGINT
// and SIGQUIT at their default action, the signal mask of the program, then
// `path`. Only system calls: the child shares the program's memory. Reports
// the errno of a failed exec in `exec_error`.
[[noreturn]] void exec_in_child(const char* path, char* const argv[], char* const envp[],
                                const ChildStreams& streams, const sigset_t& program_mask,
                                volatile int& exec_error) {
  if (!put_on(streams.input, 0) || !put_on(streams.output, 1)) {
    exec_error = errno;
    _exit(127);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  system_calls().sigaction(SIGINT, &default_action, nullptr);
  system_calls().sigaction(SIGQUIT, &default_action, nullptr);
  system_calls().sigprocmask(SIG_SETMASK, &program_mask, nullptr);
  system_calls().execve(path, argv, envp);
  exec_error = errno;
  _exit(127);
}

// Starts `path` in a child made with vfork, which borrows the program's
// memory until it has replaced itself: nothing is copied, and no signal has
// to be looked at. Every signal stays blocked until the child has SIGINT and
// SIGQUIT at their default action; a handler that runs in the child after
// that does what the default action does (ChildStarting), and the exec gives
// every caught signal its default action. The child's pid, or -1 with the
// errno in `error`. vfork is called directly, not through the system-call
// table: a call through a pointer would hide from the compiler that it
// returns twice.
pid_t start_child(const char* path, char* const argv[], char* const envp[],
                  const ChildStreams& streams, int& error) {
  sigset_t every_signal;
  sigfillset(&every_signal);
  sigset_t program_mask;
  system_calls().sigprocmask(SIG_SETMASK, &every_signal, &program_mask);
  volatile int exec_error = 0;
  pid_t child = -1;
  {
    ChildStarting starting;
    child = vfork();
    if (child == 0) exec_in_child(path, argv, envp, streams, program_mask, exec_error);
  }
  error = child < 0 ? errno : exec_error;
  // Before any signal comes in again: a stop request reaches the command.
  if (child > 0 && error == 0) set_signal_command(child);
  system_calls().sigprocmask(SIG_SETMASK, &program_mask, nullptr);
  if (child > 0 && error != 0) {
    retry_on_eintr([&] { return system_calls().waitpid(child, nullptr, 0); });
  }
  return error == 0 ? child : -1;
}

// Waits for `child` to end and gives its shell-style status. The program's
// handlers run meanwhile; the wait goes on after each of them. The child is
// reaped only once stop requests no longer go to it, so that its number
// never names another process for them.
int wait_for(pid_t child) {
  siginfo_t ended{};
  retry_on_eintr([&] { return system_calls().waitid(P_PID, child, &ended, WEXITED | WNOWAIT); });
  set_signal_command(0);
  int wait_status = 0;
  retry_on_eintr([&] { return system_calls().waitpid(child, &wait_status, 0); });
  return shell_status(wait_status);
}

}  // namespace

SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const ChildStreams& streams) {
  SpawnOutcome outcome;
  const std::vector<char*> argv = pointer_array(arguments);
  const std::vector<char*> envp = pointer_array(environment);
  int error = 0;
  const pid_t child = start_child(path.c_str(), argv.data(), envp.data(), streams, error);
  if (child < 0) {
    outcome.error = error;
    return outcome;
  }
  outcome.started = true;
  outcome.status = wait_for(child);
  return outcome;
}

std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

int exec_program(const std::string& path, const std::vector<std::string>& arguments) {
  const std::vector<char*> argv = pointer_array(arguments);
  system_calls().execv(path.c_str(), argv.data());
  return errno;
}

bool is_program_file(const std::string& path) {
  struct stat info {};
  if (system_calls().fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  return system_calls().faccessat(AT_FDCWD, path.c_str(), X_OK, 0) == 0;
}

std::string executable_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = system_calls().readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut off. A path of 300 bytes fills the first 256, and the retry with 512 gets
    // it whole.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return "";
  // "/opt/app/prog" gives "/opt/app"; for "/prog" the slash is at 0, where the substring would be
  // empty.
  return slash == 0 ? "/" : buffer.substr(0, slash);
}

}  // namespace querno::platform
