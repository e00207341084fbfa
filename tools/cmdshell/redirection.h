// The files that the redirections of a command line name, opened for its
// standard input and output.
#pragma once

#include "platform/command_streams.h"
#include "platform/host_files.h"
#include "tools/cmdshell/command_line.h"

namespace querno::cmdshell {

// The descriptors that the redirections opened (close on exec), closed when
// it goes; `shared`, the null device of the session, stays open.
class Redirected {
 public:
  Redirected() = default;
  Redirected(int status, int input, int output, int shared = -1)
      : status_(status), input_(input), output_(output), shared_(shared) {}
  Redirected(Redirected&& other) noexcept;
  Redirected& operator=(Redirected&& other) = delete;
  Redirected(const Redirected&) = delete;
  ~Redirected();

  // 0, or the exit status of the failure (below): then nothing is open.
  int status() const { return status_; }
  // The standard streams of the command: `streams` with the opened
  // descriptors in place of input and output.
  platform::CommandStreams applied_to(const platform::CommandStreams& streams) const;

 private:
  int status_ = 0;
  int input_ = -1;   // -1: not redirected
  int output_ = -1;  // -1: not redirected
  int shared_ = -1;
};

// Opens the files that the redirections of `line` name, for the command's
// standard input and standard output. "nul" in any case
// is the null device: `shared_null` when it is an open descriptor of it
// (for reading and writing), which stays open, else a descriptor opened; other names are DOS names
// looked up through `host` (resolve_existing for input, resolve_for_create for output, so that an
// output file is named by its whole name, never by the 8.3 form of a longer
// one). Input must exist and not be a directory. Output is never written
// through a symbolic link, nor into anything but a regular file. ">" makes a
// new file of the user's own: an earlier file of that name is removed first,
// so that nothing is written into it through a second name (a hard link);
// an earlier file that the user may not write or remove (read-only, or
// another user's in a directory with the sticky bit) is refused and left as
// it is. ">>" adds to the end of the file, creating it when missing. Input
// is opened first, so that a missing input leaves the output file untouched.
//
// Their status is 0, or for a failure, which it reports on the standard
// error of `streams`, the exit status (platform/interpreter_status.h):
// kFailed for input, kOutputFull, kOutputProtected or kOutputRefused for
// output, which is refused also when its name stands in its directory in
// more than one letter case. Nothing is open then, but an earlier output
// file may have been removed.
Redirected open_redirections(const CommandLine& line, platform::HostFiles& host,
                             const platform::CommandStreams& streams, int shared_null = -1);

}  // namespace querno::cmdshell
