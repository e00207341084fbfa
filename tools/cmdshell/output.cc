#include "tools/cmdshell/output.h"

#include "platform/interpreter_status.h"

#include <cerrno>
#include <cstring>

#include "platform/visible_text.h"

namespace querno::cmdshell {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;

}  // namespace

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kFlushSize) flush();
}

int Output::flush() {
  if (error_ == 0) error_ = streams_.write(fd_, buffer_);
  buffer_.clear();
  return error_;
}

int output_failure_status(int error, int otherwise) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return platform::interpreter_status::kOutputFull;
    case EROFS:
      return platform::interpreter_status::kOutputProtected;
    default:
      return otherwise;
  }
}

void report(const platform::CommandStreams& streams, std::string_view message) {
  streams.write_line(streams.error, "cmdshell: " + platform::visible_text(message));
}

void report_errno(const platform::CommandStreams& streams, std::string_view what, int error) {
  report(streams, std::string(what) + ": " + std::strerror(error));
}

}  // namespace querno::cmdshell
