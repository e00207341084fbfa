// Every system call of the host layer goes through this table, so that a test
// can replace one entry and make it fail with any errno, or with EINTR
// (platform/testing/fault_injector.h).
//
// Four calls stay outside it, each for a reason given where it is made:
// vfork, which returns twice and must be called directly; _exit, which
// cannot fail; and getenv and sysconf(_SC_PAGESIZE), which read what the C
// library holds in the process's memory and make no system call.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace querno::platform {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir_fd, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  // fcntl(fd, command, argument) for the commands that take an int.
  int (*fcntl)(int fd, int command, int argument);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int dir_fd, const char* path, struct stat* info, int flags);
  int (*fstatvfs)(int fd, struct statvfs* info);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*flock)(int fd, int operation);
  int (*unlinkat)(int dir_fd, const char* path, int flags);
  int (*renameat)(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path);
  int (*fchmod)(int fd, mode_t mode);
  int (*faccessat)(int dir_fd, const char* path, int mode, int flags);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  char* (*getcwd)(char* buffer, std::size_t size);
  uid_t (*geteuid)();
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  // poll() with the signal mask `mask` during the wait; no time-out when
  // `timeout` is null.
  int (*ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
               const sigset_t* mask);
  int (*tcgetattr)(int fd, struct termios* mode);
  int (*tcsetattr)(int fd, int when, const struct termios* mode);
  int (*isatty)(int fd);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*waitid)(idtype_t type, id_t id, siginfo_t* info, int options);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old_action);
  int (*execv)(const char* path, char* const argv[]);
  int (*execve)(const char* path, char* const argv[], char* const envp[]);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  // ioctl(fd, TIOCGWINSZ, size): the terminal's rows and columns.
  int (*get_window_size)(int fd, struct winsize* size);
  pid_t (*tcgetsid)(int fd);
  pid_t (*getsid)(pid_t pid);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old_set);
  int (*raise)(int signal);
  // The terminal's foreground process group, and this process's group.
  pid_t (*tcgetpgrp)(int fd);
  pid_t (*getpgrp)();
  int (*kill)(pid_t pid, int signal);
  int (*dup2)(int fd, int target);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  int (*getrlimit)(int resource, struct rlimit* limit);
};

// The table in use: the real system calls from the program's start on,
// unless a test has installed others (platform/testing/system_calls_scope.h).
SystemCalls& system_calls();

// Calls `call` again as long as it fails with EINTR.
template <class Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Writes all of `bytes` to `fd` through the table, again after a partial
// write or EINTR, and after waiting while a descriptor that does not block is
// full. 0, or the errno of the failed write (EIO for a write that
// took nothing).
int write_all(int fd, std::string_view bytes);

// Writes `line` and a line end ("\n") to `fd` with write_all, in one piece
// where the descriptor takes it. 0, or the errno of the failed write.
int write_line(int fd, std::string_view line);

}  // namespace querno::platform
