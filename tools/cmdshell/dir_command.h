// The interpreter's internal "dir".
#pragma once

#include "platform/command_streams.h"
#include "platform/host_files.h"

#include <string>
#include <vector>

namespace querno::cmdshell {

// Lists the entries of the current directory that match the pattern of
// `arguments` (see parse_dir_options) on the standard output of `streams`, sorted by host name
// in byte order; with /S then each subdirectory, depth first, each sorted the
// same way. Symbolic links to directories are never entered. Only regular
// files (symbolic links to them included) and directories are listed; a
// hidden (dot) entry only with /A-D, which lists every file, as the DOS
// listing of "all but directories" does.
//
// With /B each line is one listing item (listing_form.h) ending in CR LF: the
// path relative to the current directory, components separated by "\", and
// ".\" in front of a path that would begin with "-" (never an option). A
// name that no item can carry is left out with a warning on standard error,
// and so is a directory of that kind with everything below it. Without /B a
// listing for people: a heading per directory and one line per entry.
//
// Its exit status (platform/interpreter_status.h): kDone when anything was
// listed; kNothingFound when nothing matched ("File not found" on standard
// error, nothing on standard output), so that a caller can tell an empty
// listing from one that failed; kIncomplete when everything else was listed
// but a name, or a directory that could not be named, opened or read, was
// left out (each named on standard error), so that a caller can use the
// listing and still know that it is not the whole tree; kFailed for bad
// arguments or a current directory that cannot be opened; and when standard
// output cannot be written in full, kOutputFull, kOutputProtected or
// kOutputFault by the cause, whatever else happened. A request to end the
// run (`streams.stop_signal()`) ends the walk before its next directory,
// with 128 + its signal and the rest of the listing unwritten, as that
// signal ends the program.
int run_dir(const std::vector<std::string>& arguments, platform::HostFiles& host,
            const platform::CommandStreams& streams);

}  // namespace querno::cmdshell
