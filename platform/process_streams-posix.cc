#include "platform/process_streams.h"

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

constexpr char kNullDevice[] = "/dev/null";

bool is_closed(int fd) {
  struct stat info;
  return system_calls().fstat(fd, &info) != 0 && errno == EBADF;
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
  // In this order each open gets the number asked for: every lower one is
  // open by then.
  for (int fd = 0; fd <= 2; ++fd) {
    if (!is_closed(fd)) continue;
    *flags[fd] = true;
    if (!open_null_device_as(fd)) closed.secured = false;
  }
  return closed;
}

}  // namespace querno::platform
