// Starting programs with posix_spawn, replacing the running one with execv.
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

// Spawn attributes that give the child SIGINT and SIGQUIT at their default
// action, whatever the parent does with them, and the signals the parent
// catches: named here, they are set once in the child instead of being
// looked at first.
class DefaultSignals {
 public:
  DefaultSignals() {
    posix_spawnattr_init(&attributes_);
    sigset_t signals = handled_signals();
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attributes_); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                            char* const* environment) {
  SpawnOutcome outcome;
  std::vector<char*> argv = argument_vector(arguments);
  DefaultSignals attributes;
  pid_t child = 0;
  int error = system_calls().posix_spawn(&child, path.c_str(), nullptr, attributes.get(),
                                         argv.data(), environment);
  if (error != 0) {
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
