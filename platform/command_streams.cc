/*
 * Supplies the writer that passes bytes straight to a descriptor, and builds a line with its end.
 */
#include "platform/command_streams.h"

#include <string>

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

class DirectWriter final : public StreamWriter {
 public:
  int write(int fd, std::string_view bytes) override { return write_all(fd, bytes); }
};

}  // namespace

StreamWriter& direct_writer() {
  static DirectWriter writer;
  return writer;
}

int CommandStreams::write_line(int fd, std::string_view line) const {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  // Joined first, so that line and end go out in one write call.
  bytes.append(line).push_back('\n');
  return write(fd, bytes);
}

}  // namespace querno::platform
