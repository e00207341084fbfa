// Putting the redirections of a command line in place of standard input and
// output.
#pragma once

#include "platform/host_files.h"
#include "tools/cmdshell/command_line.h"

namespace querno::cmdshell {

// Opens the files that the redirections of `line` name and makes them
// standard input and standard output, whatever descriptor numbers they get
// (one may stand where a closed standard descriptor was). "nul" in any case
// is the null device; other names are DOS names looked up through `host`
// (resolve_existing for input, resolve_for_create for output, so that an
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
// Returns 0, or for a failure, which it reports on standard error, the exit
// status (platform/interpreter_status.h): kFailed for input, kOutputFull,
// kOutputProtected or kOutputRefused for output, which is refused also when
// its name stands in its directory in more than one letter case. Standard
// input and output are then unchanged, but an earlier output file may have
// been removed.
int apply_redirections(const CommandLine& line, platform::HostFiles& host);

}  // namespace querno::cmdshell
