#include "tools/cmdshell/redirection.h"

#include "platform/short_form.h"
#include "platform/system_calls.h"
#include "tools/cmdshell/output.h"

#include <string>

namespace querno::cmdshell {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;

constexpr char kNullDevice[] = "/dev/null";

bool is_null_device(const std::string& name) { return platform::equal_ignoring_case(name, "nul"); }

int open_host(const std::string& path, int flags) {
  return retry_on_eintr([&] { return system_calls().open(path.c_str(), flags, 0666); });
}

void close_quietly(int fd) {
  if (fd >= 0) system_calls().close(fd);
}

// The descriptor of the input file, or -1 (reported).
int open_input(const Redirection& redirection, platform::HostFiles& host) {
  const std::string& name = redirection.name;
  if (is_null_device(name)) return open_host(kNullDevice, O_RDONLY | O_CLOEXEC);
  const platform::HostPath path = host.resolve_for_reading(name);
  if (!path.ok()) {
    report_errno("cannot open the input file " + name, path.error);
    return -1;
  }
  const int fd = open_host(path.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report_errno("cannot open the input file " + name, errno);
    return -1;
  }
  struct stat info {};
  if (system_calls().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    report("the input file " + name + " is a directory");
    system_calls().close(fd);
    return -1;
  }
  return fd;
}

// Opens the host file `path` for output without following a symbolic link
// and without waiting on a pipe; -1 (reported) unless it is a regular file.
int open_regular_output(const std::string& path, const Redirection& redirection) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (redirection.append ? O_APPEND : 0);
  const int fd = open_host(path, flags);
  if (fd < 0 && errno == ELOOP) {
    report("will not write through the symbolic link " + redirection.name + "; nothing was run");
    return -1;
  }
  if (fd < 0) {
    report_errno("cannot open the output file " + redirection.name, errno);
    return -1;
  }
  struct stat info {};
  if (system_calls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    report("the output file " + redirection.name + " is not a regular file; nothing was run");
    system_calls().close(fd);
    return -1;
  }
  return fd;
}

// The descriptor of the output file, emptied for ">", or -1 (reported).
int open_output(const Redirection& redirection, platform::HostFiles& host) {
  const std::string& name = redirection.name;
  if (is_null_device(name)) return open_host(kNullDevice, O_WRONLY | O_CLOEXEC);
  const platform::HostPath path = host.resolve_for_create(name);
  if (!path.ok()) {
    report_errno("cannot open the output file " + name, path.error);
    return -1;
  }
  const int fd = open_regular_output(path.path, redirection);
  if (fd < 0) return -1;
  // Blocking again, as a program expects of its standard output.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!redirection.append && system_calls().ftruncate(fd, 0) != 0) {
    report_errno("cannot empty the output file " + name, errno);
    system_calls().close(fd);
    return -1;
  }
  return fd;
}

// Makes `fd` the descriptor `target` (when it is open) and closes it.
bool move_to(int fd, int target) {
  if (fd < 0) return true;
  // dup2 is not in the system-call table; it is needed only here.
  const int result = retry_on_eintr([&] { return ::dup2(fd, target); });
  const int error = errno;
  system_calls().close(fd);
  if (result >= 0) return true;
  report_errno("cannot redirect", error);
  return false;
}

}  // namespace

bool apply_redirections(const CommandLine& line, platform::HostFiles& host) {
  const int input = line.input ? open_input(*line.input, host) : -1;
  if (line.input && input < 0) return false;
  const int output = line.output ? open_output(*line.output, host) : -1;
  if (line.output && output < 0) {
    close_quietly(input);
    return false;
  }
  if (!move_to(input, 0)) {
    close_quietly(output);
    return false;
  }
  return move_to(output, 1);
}

}  // namespace querno::cmdshell
