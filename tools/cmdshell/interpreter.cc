#include "tools/cmdshell/interpreter.h"

#include "platform/ascii_case.h"
#include "platform/host_files.h"
#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "tools/cmdshell/command_line.h"
#include "tools/cmdshell/dir_command.h"
#include "tools/cmdshell/output.h"
#include "tools/cmdshell/program_search.h"
#include "tools/cmdshell/redirection.h"
#include "tools/cmdshell/type_command.h"

#include <memory>
#include <vector>

namespace querno::cmdshell {
namespace {

using platform::equal_ignoring_case;
using Internal = int (*)(const std::vector<std::string>&, platform::HostFiles&,
                         const platform::CommandStreams&);

namespace status_of = platform::interpreter_status;

constexpr std::string_view kPathEntry = "PATH=";

// Returns the function without calling it, so that the caller can apply the redirections in
// between.
Internal internal_command(const std::string& word) {
  if (equal_ignoring_case(word, "dir")) return run_dir;
  if (equal_ignoring_case(word, "type")) return run_type;
  return nullptr;
}

// The host path of the program that `word` names, or "".
std::string locate_program(const std::string& word, platform::HostFiles& host,
                           const Session& session) {
  if (names_a_path(word)) {
    const platform::HostPath path = host.resolve_existing(word);
    return path.ok() && platform::is_program_file(path.path) ? path.path : "";
  }
  return search_program(word, session.own_directory, session.path_variable,
                        platform::is_program_file);
}

int run_program(const CommandLine& line, platform::HostFiles& host, const Session& session) {
  const std::string& word = line.words.front();
  const std::string program = locate_program(word, host, session);
  if (program.empty()) {
    report(session.streams, "Bad command or file name - " + word);
    return status_of::kNotFound;
  }
  const Redirected redirected = open_redirections(line, host, session.streams, session.null_device);
  if (redirected.status() != status_of::kDone) return redirected.status();
  return session.programs->run(program, line, redirected.applied_to(session.streams));
}

}  // namespace

std::optional<std::string> command_text(int argc, const char* const* argv) {
  if (argc < 2 || !equal_ignoring_case(argv[1], "/C")) return std::nullopt;
  std::string text;
  // The arguments "/C", "dir", "/b" give "dir /b"; "/C" alone gives an empty text, not nullopt.
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string path_variable(const std::vector<std::string>& environment) {
  for (std::string_view entry : environment) {
    if (entry.starts_with(kPathEntry)) return std::string(entry.substr(kPathEntry.size()));
  }
  return "";
}

int run_command_text(std::string_view text, const Session& session) {
  const ParsedCommandLine parsed = parse_command_line(text);
  if (!parsed.error.empty()) {
    report(session.streams, parsed.error);
    return status_of::kFailed;
  }
  const CommandLine& line = parsed.line;
  const std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
  if (line.words.empty())
    return open_redirections(line, *host, session.streams, session.null_device).status();
  if (const Internal internal = internal_command(line.words.front())) {
    const Redirected redirected =
        open_redirections(line, *host, session.streams, session.null_device);
    if (redirected.status() != status_of::kDone) return redirected.status();
    return internal({line.words.begin() + 1, line.words.end()}, *host,
                    redirected.applied_to(session.streams));
  }
  return run_program(line, *host, session);
}

}  // namespace querno::cmdshell
