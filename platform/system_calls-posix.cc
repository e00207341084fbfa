#include "platform/system_calls.h"

#include <cerrno>

namespace querno::platform {
namespace {

int open_call(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat_call(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}

const SystemCalls kRealCalls = {
    open_call,   openat_call, ::close,      ::read,       ::write,     ::pread,
    ::pwrite,    ::ftruncate, ::fsync,      ::fdatasync,  ::fstat,     ::fstatat,
    ::fstatvfs,  ::futimens,  ::unlinkat,   ::faccessat,  ::fdopendir, ::readdir,
    ::closedir,  ::getcwd,    ::poll,       ::tcgetattr,  ::tcsetattr, ::isatty,
};

SystemCalls current_calls = kRealCalls;

}  // namespace

SystemCalls& system_calls() { return current_calls; }

const SystemCalls& real_system_calls() { return kRealCalls; }

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls) : saved_(current_calls) {
  current_calls = calls;
}

ScopedSystemCalls::~ScopedSystemCalls() { current_calls = saved_; }

}  // namespace querno::platform
