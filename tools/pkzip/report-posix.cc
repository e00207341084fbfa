/*
 * Joins a line and its line end in one buffer, then writes it out piece by piece.
 */
#include "tools/pkzip/report.h"

#include "platform/system_calls.h"

#include <cerrno>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

void write_line(int fd, std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written =
        retry_on_eintr([&] { return system_calls().write(fd, rest.data(), rest.size()); });
    // A write of zero ends the loop too, since repeating it might never advance.
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace querno::pkzip
