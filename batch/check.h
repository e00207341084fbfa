// The comment-file check: makes sure that comment_spec names a file that the
// probe finds, asking for a name when there is none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/program.h"
#include "services/runtime.h"

namespace querno {

// Returns with comment_spec not empty, a probe that found it, and colours 7 on
// 0; or does not return: the user gave an empty answer (the program ends), or
// a step failed and went to the error layer.
void check_comment_file(Program& program, Runtime& runtime);

// What step `step` of the check concerns, for the line on standard error of
// a failure with `code` there ("" for a step that names nothing): the
// comment file, or the answer to the prompt.
std::string check_subject(const Program& program, std::uint16_t step, ErrorCode code);

// What the answer to `prompt` concerns when it fails with `code`: the end of
// the input before its carriage return (62), or the answer.
std::string answer_subject(std::string_view prompt, ErrorCode code);

}  // namespace querno
