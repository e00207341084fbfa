// The batch driver: the program's main flow.
#pragma once

#include <string>
#include <vector>

#include "batch/program.h"
#include "services/runtime.h"

namespace querno {

// The command tail: the arguments joined by single blanks, cut at the first CR
// or NUL, leading blanks dropped, a..z upper-cased.
Text command_tail(const std::vector<std::string>& arguments);

// Runs the whole batch on `runtime`. Never returns: the program ends through
// the error layer.
[[noreturn]] void run_batch(Program& program, Runtime& runtime);

// The program, from its very start: answers --help and --version as the only
// argument (before any service is set up), or builds the services of this
// process, with `interpreter` (the one linked into the program, or null) for
// its commands, runs the batch and gives the exit status. Memory that runs
// out at any moment ends it with the report of an exhausted memory.
int run_querno(int argc, char** argv, platform::CommandInterpreter* interpreter);

}  // namespace querno
