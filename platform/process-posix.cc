// Starting programs with vfork and execve, replacing the running one with execv.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace querno::platform {
namespace {

// A null-terminated argv over `arguments`, which must outlive it.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The child's side of start_child: SIGINT and SIGQUIT at their default
// action, the signal mask of the program, then `path`. Only system calls:
// the child shares the program's memory. Reports the errno of a failed exec
// in `exec_error`.
[[noreturn]] void exec_in_child(const char* path, char* const argv[], char* const envp[],
                                const sigset_t& program_mask, volatile int& exec_error) {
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
pid_t start_child(const char* path, char* const argv[], char* const envp[], int& error) {
  sigset_t every_signal;
  sigfillset(&every_signal);
  sigset_t program_mask;
  system_calls().sigprocmask(SIG_SETMASK, &every_signal, &program_mask);
  volatile int exec_error = 0;
  pid_t child = -1;
  {
    ChildStarting starting;
    child = vfork();
    if (child == 0) exec_in_child(path, argv, envp, program_mask, exec_error);
  }
  error = child < 0 ? errno : exec_error;
  system_calls().sigprocmask(SIG_SETMASK, &program_mask, nullptr);
  if (child > 0 && error != 0) {
    retry_on_eintr([&] { return system_calls().waitpid(child, nullptr, 0); });
  }
  return error == 0 ? child : -1;
}

}  // namespace

SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                            char* const* environment) {
  SpawnOutcome outcome;
  std::vector<char*> argv = argument_vector(arguments);
  int error = 0;
  const pid_t child = start_child(path.c_str(), argv.data(), environment, error);
  if (child < 0) {
    outcome.error = error;
    return outcome;
  }
  outcome.started = true;
  retry_on_eintr([&] { return system_calls().waitpid(child, &outcome.wait_status, 0); });
  return outcome;
}

int exec_program(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = argument_vector(arguments);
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
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : buffer.substr(0, slash);
}

}  // namespace querno::platform
