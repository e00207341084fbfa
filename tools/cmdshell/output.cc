#include "tools/cmdshell/output.h"

#include "platform/interpreter_status.h"

#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace querno::cmdshell {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr int kStandardError = 2;

}  // namespace

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kFlushSize) flush();
}

int Output::flush() {
  if (error_ == 0) error_ = platform::write_all(fd_, buffer_);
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

std::string visible_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string visible;
  visible.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      visible += c;
      continue;
    }
    visible += "\\x";
    visible += kHex[byte >> 4];
    visible += kHex[byte & 15];
  }
  return visible;
}

void report(std::string_view message) {
  platform::write_all(kStandardError, "cmdshell: " + visible_text(message) + "\n");
}

void report_errno(std::string_view what, int error) {
  report(std::string(what) + ": " + std::strerror(error));
}

}  // namespace querno::cmdshell
