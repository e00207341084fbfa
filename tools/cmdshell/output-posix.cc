/*
 * Repeats writes until no bytes are left or one fails; empty input makes no system call and gives
 * 0.
 */
#include "tools/cmdshell/output.h"

#include "platform/system_calls.h"

namespace querno::cmdshell {

using platform::retry_on_eintr;
using platform::system_calls;

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        retry_on_eintr([&] { return system_calls().write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // If 60 of 100 bytes were taken, the next round offers the last 40.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool is_terminal(int fd) { return system_calls().isatty(fd) == 1; }

}  // namespace querno::cmdshell
