// The comment-file check: makes sure that comment_spec names a file that the
// probe finds, asking for a name when there is none.
#pragma once

#include "batch/program.h"
#include "services/runtime.h"

namespace querno {

// Returns with comment_spec not empty, a probe that found it, and colours 7 on
// 0; or does not return: the user gave an empty answer (the program ends), or
// a step failed and went to the error layer.
void check_comment_file(Program& program, Runtime& runtime);

}  // namespace querno
