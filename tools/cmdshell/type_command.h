// The interpreter's internal "type".
#pragma once

#include "platform/command_streams.h"
#include "platform/host_files.h"

#include <string>
#include <vector>

namespace querno::cmdshell {

// Writes the file that the one argument names (a DOS name, looked up through
// `host`) on the standard output of `streams`, up to its first Ctrl-Z (code 26). On a terminal
// that takes UTF-8 (platform::environment_is_utf8) the bytes 128 to 255 show
// as their CP437 glyphs; to a file or a pipe every byte goes out unchanged. Status 0; 1 when
// the file cannot be found or read, when there is not exactly one argument,
// and when standard output cannot be written.
int run_type(const std::vector<std::string>& arguments, platform::HostFiles& host,
             const platform::CommandStreams& streams);

}  // namespace querno::cmdshell
