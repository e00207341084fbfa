// The standard streams of a command, and where what it writes on them goes:
// straight to the descriptor for a program of its own, through the console
// for a command that runs inside querno.
#pragma once

#include <string_view>

namespace querno::platform {

// Where a command's writes on its standard output and error go.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Writes all of `bytes` on descriptor `fd`. 0, or the errno of the failed
  // write.
  virtual int write(int fd, std::string_view bytes) = 0;
};

// write_all on the descriptor itself: what a program that runs on its own
// writes.
StreamWriter& direct_writer();

// A command's standard input, output and error as descriptors, and the
// writer through which its output and error go.
struct CommandStreams {
  int input = 0;
  int output = 1;
  int error = 2;
  StreamWriter* writer = &direct_writer();
  // For a command that runs inside querno: the signal of a request to end
  // the run that has come (0: none), at which a command that writes files
  // or may run long stops where its program would have been ended by that
  // signal (the archiver before its writes, dir before its next directory).
  // A program of its own, which the signal ends, has none.
  int (*stop_requested)() = nullptr;

  // The signal of a request to end that has come, or 0.
  int stop_signal() const { return stop_requested == nullptr ? 0 : stop_requested(); }

  // Writes all of `bytes` on `fd` through the writer: 0, or the errno.
  int write(int fd, std::string_view bytes) const { return writer->write(fd, bytes); }
  // `line` and a line end ("\n") on `fd`, in one write where the
  // descriptor takes it: 0, or the errno.
  int write_line(int fd, std::string_view line) const;
};

}  // namespace querno::platform
