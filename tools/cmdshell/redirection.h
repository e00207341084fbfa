// Putting the redirections of a command line in place of standard input and
// output.
#pragma once

#include "platform/host_files.h"
#include "tools/cmdshell/command_line.h"

namespace querno::cmdshell {

// Opens the files that the redirections of `line` name and makes them
// standard input and standard output. "nul" in any case is the null device;
// other names are DOS names looked up through `host` (resolve_existing for
// input, resolve_for_create for output). Input must exist and not be a
// directory. Output is never written through a symbolic link: a name that is
// one, or that is not a regular file, is refused and left as it is; ">"
// empties the file, ">>" adds to its end, and a missing file is created.
// Input is opened first, so that a missing input leaves the output file
// untouched. On a failure, reports it on standard error and returns false;
// standard input and output are then unchanged.
bool apply_redirections(const CommandLine& line, platform::HostFiles& host);

}  // namespace querno::cmdshell
