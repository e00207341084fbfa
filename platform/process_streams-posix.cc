#include "platform/process_streams.h"

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

constexpr char kNullDevice[] = "/dev/null";

bool is_closed(int fd) {
  struct stat info;
  return system_calls().fstat(fd, &info) != 0 && errno == EBADF;
}

// Which of descriptors 0 to 2 are closed, in one call: poll marks a
// descriptor that is not open with POLLNVAL. One at a time when poll fails.
void find_closed(bool* const (&closed)[3]) {
  struct pollfd descriptors[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (retry_on_eintr([&] { return system_calls().poll(descriptors, 3, 0); }) < 0) {
    for (int fd = 0; fd <= 2; ++fd) *closed[fd] = is_closed(fd);
    return;
  }
  for (int fd = 0; fd <= 2; ++fd) *closed[fd] = (descriptors[fd].revents & POLLNVAL) != 0;
}

// Opens /dev/null as descriptor `fd`, the lowest closed one; false when it
// cannot be had under that number.
bool open_null_device_as(int fd) {
  const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
  const int opened = retry_on_eintr([&] { return system_calls().open(kNullDevice, flags, 0); });
  if (opened == fd) return true;
  if (opened >= 0) system_calls().close(opened);
  return false;
}

}  // namespace

ClosedStreams open_closed_standard_streams() {
  ClosedStreams closed;
  bool* const flags[] = {&closed.input, &closed.output, &closed.error};
  find_closed(flags);
  // In this order each open gets the number asked for: every lower one is
  // open by then.
  for (int fd = 0; fd <= 2; ++fd) {
    if (*flags[fd] && !open_null_device_as(fd)) closed.secured = false;
  }
  return closed;
}

}  // namespace querno::platform
