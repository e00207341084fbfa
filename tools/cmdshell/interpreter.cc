#include "tools/cmdshell/interpreter.h"

#include "platform/ascii_case.h"
#include "platform/host_files.h"
#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/system_calls.h"
#include "tools/cmdshell/command_line.h"
#include "tools/cmdshell/dir_command.h"
#include "tools/cmdshell/output.h"
#include "tools/cmdshell/program_search.h"
#include "tools/cmdshell/redirection.h"
#include "tools/cmdshell/type_command.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace querno::cmdshell {
namespace {

using platform::equal_ignoring_case;
using Internal = int (*)(const std::vector<std::string>&, platform::HostFiles&);

namespace status_of = platform::interpreter_status;

Internal internal_command(const std::string& word) {
  if (equal_ignoring_case(word, "dir")) return run_dir;
  if (equal_ignoring_case(word, "type")) return run_type;
  return nullptr;
}

// The host path of the program that `word` names, or "".
std::string locate_program(const std::string& word, platform::HostFiles& host) {
  if (names_a_path(word)) {
    const platform::HostPath path = host.resolve_existing(word);
    return path.ok() && platform::is_program_file(path.path) ? path.path : "";
  }
  // The environment is the process's own memory: no system call, nothing for
  // the system-call table to stand in for.
  const char* path_variable = std::getenv("PATH");
  return search_program(word, platform::executable_directory(),
                        path_variable == nullptr ? "" : path_variable, platform::is_program_file);
}

// Closes again each standard descriptor that was closed when the interpreter
// started and that no redirection of `line` replaces, so that the program
// meets its standard streams as the interpreter was given them: pkzip, given
// no input, sets no comment at all rather than an empty one.
void close_as_at_start(const platform::ClosedStreams& at_start, const CommandLine& line) {
  if (at_start.input && !line.input) platform::system_calls().close(0);
  if (at_start.output && !line.output) platform::system_calls().close(1);
  if (at_start.error) platform::system_calls().close(2);
}

int run_program(const CommandLine& line, platform::HostFiles& host,
                const platform::ClosedStreams& at_start) {
  const std::string& word = line.words.front();
  const std::string program = locate_program(word, host);
  if (program.empty()) {
    report("Bad command or file name - " + word);
    return status_of::kNotFound;
  }
  if (const int status = apply_redirections(line, host); status != status_of::kDone) return status;
  close_as_at_start(at_start, line);
  const int error = platform::exec_program(program, line.words);
  report_errno("cannot run " + word, error);
  return error == ENOENT ? status_of::kNotFound : status_of::kCannotRun;
}

}  // namespace

std::optional<std::string> command_text(int argc, const char* const* argv) {
  if (argc < 2 || !equal_ignoring_case(argv[1], "/C")) return std::nullopt;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  return text;
}

int run_command_text(std::string_view text, const platform::ClosedStreams& at_start) {
  const ParsedCommandLine parsed = parse_command_line(text);
  if (!parsed.error.empty()) {
    report(parsed.error);
    return status_of::kFailed;
  }
  const CommandLine& line = parsed.line;
  const std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
  if (line.words.empty()) return apply_redirections(line, *host);
  if (const Internal internal = internal_command(line.words.front())) {
    if (const int status = apply_redirections(line, *host); status != status_of::kDone) {
      return status;
    }
    return internal({line.words.begin() + 1, line.words.end()}, *host);
  }
  return run_program(line, *host, at_start);
}

}  // namespace querno::cmdshell
