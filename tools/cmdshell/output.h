// Writing to the standard streams.
#pragma once

#include <string>
#include <string_view>

#include "platform/command_streams.h"

namespace querno::cmdshell {

// The exit status (platform/interpreter_status.h) for output that failed
// with `error`: kOutputFull when there was no room (ENOSPC, EDQUOT, EFBIG),
// kOutputProtected on a read-only file system (EROFS), `otherwise` for any
// other error.
int output_failure_status(int error, int otherwise);

// True when `fd` is a terminal.
bool is_terminal(int fd);

// Collects output for a file descriptor of `streams` and writes it through
// their writer in large pieces. The first failure is kept; later writes are
// then dropped.
class Output {
 public:
  Output(const platform::CommandStreams& streams, int fd) : streams_(streams), fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  // Writes out what is collected. 0, or the errno of the first failure.
  int flush();

 private:
  const platform::CommandStreams& streams_;
  int fd_;
  std::string buffer_;
  int error_ = 0;
};

// Writes "cmdshell: ", `message` (through platform::visible_text) and a line
// end on the standard error of `streams`.
void report(const platform::CommandStreams& streams, std::string_view message);

// report() of `what`, ": " and the text of `error`.
void report_errno(const platform::CommandStreams& streams, std::string_view what, int error);

}  // namespace querno::cmdshell
