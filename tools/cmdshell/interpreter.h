// The command interpreter: one command line, run to its exit status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_streams.h"
#include "tools/cmdshell/command_line.h"

namespace querno::cmdshell {

// How a command runs the program that its first word names.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Runs the program at host path `program` with the words of `line` as its
  // arguments (its first word first) on `streams`, whose input and output
  // are the files that the redirections of `line` opened, where it has them.
  // Gives its exit status; when the program cannot be run, reports why on
  // the error stream of `streams` and gives 126, or 127 when it is not
  // there.
  virtual int run(const std::string& program, const CommandLine& line,
                  const platform::CommandStreams& streams) = 0;
};

// What command lines run with.
struct Session {
  // The directory where the search for a program by its bare name begins:
  // the interpreter's own.
  std::string own_directory;
  // The PATH whose absolute directories the search goes through next.
  std::string path_variable;
  // The standard streams of the command, before its redirections.
  platform::CommandStreams streams;
  ProgramStarter* programs = nullptr;
  // An open descriptor of the null device (for reading and writing) that the
  // redirections to "nul" take instead of opening one; -1 for none.
  int null_device = -1;
};

// The command text of cmdshell's arguments (argv[0] first): "/C" (either case)
// followed by the text, whose arguments are joined with single blanks. nullopt
// when the first argument is not /C.
std::optional<std::string> command_text(int argc, const char* const* argv);

// The value of the first "PATH=" entry of `environment`; "" when there is
// none.
std::string path_variable(const std::vector<std::string>& environment);

// Runs the command line `text` (command_line.h) in `session` and gives its
// exit status (platform/interpreter_status.h):
// - a refused line: a message on standard error, status 1, nothing run or
//   opened; a bad redirection: a message, the status of its failure
//   (open_redirections), nothing run;
// - "dir" and "type" (either case): the internal commands, on the streams
//   that the redirections give;
// - any other command: a program, found by its path when the word has one
//   (through the DOS names of the host) and otherwise by search_program in
//   the session's own directory and then along its PATH, run by the
//   session's ProgramStarter on the streams that the redirections give. Not
//   found: a message, status 127, nothing opened.
// A line with redirections alone opens them and gives 0.
int run_command_text(std::string_view text, const Session& session);

}  // namespace querno::cmdshell
