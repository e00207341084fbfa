// Starting programs.
#pragma once

#include <string>
#include <vector>

namespace querno::platform {

struct SpawnOutcome {
  // False when the program could not be started; `error` then holds the errno.
  bool started = false;
  int error = 0;
  // The wait status (as waitpid gives it) when started.
  int wait_status = 0;
};

// Starts `path` with `arguments` (argv[0] first) and `environment` (a null-
// terminated array), and waits for it to end. `path` is not searched for
// along PATH. The child gets the caller's signal mask, SIGINT and SIGQUIT at
// their default action, every other signal that the caller catches at its
// default action and every signal that it ignores still ignored. While it
// waits, the caller's signals act as it has set them.
SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                            char* const* environment);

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
