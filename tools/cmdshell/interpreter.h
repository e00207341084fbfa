// The command interpreter: one command line, run to its exit status.
#pragma once

#include "platform/process_streams.h"

#include <optional>
#include <string>
#include <string_view>

namespace querno::cmdshell {

// The command text of cmdshell's arguments (argv[0] first): "/C" (either case)
// followed by the text, whose arguments are joined with single blanks. nullopt
// when the first argument is not /C.
std::optional<std::string> command_text(int argc, const char* const* argv);

// Runs the command line `text` (command_line.h) and gives its exit status
// (platform/interpreter_status.h):
// - a refused line: a message on standard error, status 1, nothing run or
//   opened; a bad redirection: a message, the status of apply_redirections,
//   nothing run;
// - "dir" and "type" (either case): the internal commands, with the
//   redirections in place;
// - any other command: a program, found by its path when the word has one
//   (through the DOS names of the host) and otherwise by search_program in
//   cmdshell's own directory and then along PATH. It replaces cmdshell, with
//   the redirections in place and the standard descriptors of `at_start`
//   that no redirection replaces closed again, and this function returns
//   only when that fails (status 126). Not found: a message, status 127,
//   nothing opened.
// A line with redirections alone opens them and gives 0.
int run_command_text(std::string_view text, const platform::ClosedStreams& at_start = {});

}  // namespace querno::cmdshell
