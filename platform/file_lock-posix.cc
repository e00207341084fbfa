#include "platform/file_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

constexpr int kLongestPause = 100;

int try_lock(int fd) {
  return retry_on_eintr([&] { return system_calls().flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0
                                                                                          : errno;
}

}  // namespace

int lock_within(int fd, int wait_ms, const std::function<bool()>& stopping) {
  int error = try_lock(fd);
  for (int waited = 0, pause = 1; error == EWOULDBLOCK && waited < wait_ms;
       waited += pause, pause = std::min(pause * 2, kLongestPause)) {
    if (stopping()) return ECANCELED;
    // A signal may cut a pause short; the tries that follow still count it
    // whole, so that no stream of signals keeps the wait from its end.
    system_calls().poll(nullptr, 0, std::min(pause, wait_ms - waited));
    error = try_lock(fd);
  }
  return error;
}

}  // namespace querno::platform
