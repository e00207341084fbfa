// Starting programs.
#pragma once

#include <string>
#include <vector>

namespace querno::platform {

struct SpawnOutcome {
  // False when the program could not be started; `error` then holds the errno.
  bool started = false;
  int error = 0;
  // When started, how the program ended in the shell's convention: its exit
  // status, or 128 + the number of the signal that ended it.
  int status = 0;
};

// Starts `path` with `arguments` (argv[0] first) and `environment` (its
// entries, "NAME=value"), and waits for it to end. `path` is not searched for
// along PATH. The child gets the caller's signal mask, SIGINT and SIGQUIT at
// their default action, every other signal that the caller catches at its
// default action and every signal that it ignores still ignored. While it
// waits, the caller's signals act as it has set them: a stop request that
// one of them notes (signals.h) reaches the program too
// (set_signal_command), and waits for the caller after the program's end.
//
// `streams`: the caller's descriptors that become the program's standard
// input and output (dup2 onto 0 and 1 in the child); its standard error is
// the caller's.
struct ChildStreams {
  int input = 0;
  int output = 1;
};
SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const ChildStreams& streams = {});

// The environment of the running process, entry by entry ("NAME=value").
std::vector<std::string> process_environment();

// Replaces the running program with `path`. Returns only when that fails,
// with the errno.
int exec_program(const std::string& path, const std::vector<std::string>& arguments);

// True when the host path `path` is a regular file (after symbolic links) that
// this process may run.
bool is_program_file(const std::string& path);

// The directory of the running executable, without a trailing slash ("/"
// for the root); "" when it cannot be read.
std::string executable_directory();

}  // namespace querno::platform
