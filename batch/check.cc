/*
 * Settles the comment file's name, asking for one when it is empty, then probes it, in numbered
 * steps that the error layer can retry singly. The subject functions turn a failed step's number
 * into words for standard error.
 */
#include "batch/check.h"

#include "batch/steps.h"

namespace querno {

void check_comment_file(Program& program, Runtime& runtime) {
  Steps step(runtime.errors(), routines::kCheck);
  Console& console = runtime.console();

  if (step(1, [&] { return program.comment_spec.empty(); })) {
    step(2, [&] { console.set_colour(12, 0); });
    step(3, [&] { console.print_line(texts::kNoFileListed); });
    step(4, [&] { console.set_colour(3, 0); });
    step(5, [&] { console.print_line(texts::kEnterToExit); });
    step(6, [&] { program.comment_spec = runtime.keyboard().prompt_line(texts::kFilenamePrompt); });
    step(7, [&] {
      if (program.comment_spec.empty()) runtime.errors().end_program();
    });
  }
  step(8, [&] { console.set_colour(0, 0); });
  // The file must also be one file that the commands can read.
  step(9, [&] {
    // Reads comment_spec anew on each run of the step, so a retry probes the name typed at the
    // recovery's question.
    runtime.probe_files(program.comment_spec);
    runtime.files().check_comment_source(program.comment_spec, texts::kListingFile);
  });
  step(10, [&] { console.set_colour(7, 0); });
}

std::string check_subject(const Program& program, std::uint16_t step, ErrorCode code) {
  // These numbers are those of the prompt and the probe in check_comment_file: renumbering steps
  // there means changing them here.
  switch (step) {
    case 6:
      return answer_subject(texts::kFilenamePrompt, code);
    case 9:
      return program.comment_spec.bytes();
    default:
      return "";
  }
}

std::string answer_subject(std::string_view prompt, ErrorCode code) {
  if (code == codes::kInputPastEnd) return "the answer ended without a carriage return";
  return "the answer to \"" + std::string(prompt) + "\"";
}

}  // namespace querno
