// The recovery routine that answers every recoverable failure of the batch.
#pragma once

#include "batch/program.h"
#include "services/runtime.h"

namespace querno {

// Tells the user what went wrong, then either ends the program or, once the
// user has acted, checks the comment file again and retries the failed step.
// Never returns to the error layer.
[[noreturn]] void recover_from_error(Program& program, Runtime& runtime);

}  // namespace querno
