/*
 * Reaches system calls through one table of function pointers, which starts out holding the real
 * calls, and builds two writers on it that deliver a whole buffer. The writers fetch the table
 * anew for each call, so an entry replaced through system_calls() counts from the next call on.
 * They return 0 or an errno value, so callers need not read errno itself.
 */
#include "platform/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace querno::platform {
namespace {

// open, openat and fcntl are variadic in C; these wrappers give them the fixed parameters that a
// plain function pointer needs.
int open_call(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat_call(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
// The argument is an int, so commands that take a pointer, such as F_SETLK, do not fit through
// here.
int fcntl_call(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int get_window_size_call(int fd, struct winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }
int getrlimit_call(int resource, struct rlimit* limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}

constexpr SystemCalls kRealCalls = {
    .open = open_call,
    .openat = openat_call,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .fcntl = fcntl_call,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fstatvfs = ::fstatvfs,
    .futimens = ::futimens,
    .flock = ::flock,
    .unlinkat = ::unlinkat,
    .renameat = ::renameat,
    .fchmod = ::fchmod,
    .faccessat = ::faccessat,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getcwd = ::getcwd,
    .geteuid = ::geteuid,
    .poll = ::poll,
    .ppoll = ::ppoll,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .isatty = ::isatty,
    .waitpid = ::waitpid,
    .waitid = ::waitid,
    .sigaction = ::sigaction,
    .execv = ::execv,
    .execve = ::execve,
    .readlink = ::readlink,
    .get_window_size = get_window_size_call,
    .tcgetsid = ::tcgetsid,
    .getsid = ::getsid,
    .sigprocmask = ::sigprocmask,
    .raise = ::raise,
    .tcgetpgrp = ::tcgetpgrp,
    .getpgrp = ::getpgrp,
    .kill = ::kill,
    .dup2 = ::dup2,
    .clock_gettime = ::clock_gettime,
    .getrlimit = getrlimit_call,
};

// Constant-initialized, so that the real calls are in place before any code
// of the program runs, and a test can take the table as it stands at its
// start for the real one.
constinit SystemCalls current_calls = kRealCalls;

}  // namespace

SystemCalls& system_calls() { return current_calls; }

// On an error, some of the bytes may already have gone out; the count is not reported.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        retry_on_eintr([&] { return system_calls().write(fd, bytes.data(), bytes.size()); });
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that does not block is full: wait until it takes more.
      pollfd room{fd, POLLOUT, 0};
      // No time limit: a reader that stays stalled holds the caller here.
      if (retry_on_eintr([&] { return system_calls().poll(&room, 1, -1); }) < 0) return errno;
      continue;
    }
    if (written < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) return EIO;
    // After a short write only the rest is sent: 4 of 10 bytes written leaves 6 for the next
    // round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Text and line end go out in one buffer, so that a write that takes everything keeps the line
// whole.
int write_line(int fd, std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes += line;
  bytes += '\n';
  return write_all(fd, bytes);
}

}  // namespace querno::platform
