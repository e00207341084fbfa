// Drives the keyboard on the process's own terminal and standard streams, for
// the end-to-end tests of the keyboard. Each argument is one action, run as
// one step of the error layer:
//
//   prompt TEXT   prompt_line(TEXT), then prints "value=[" + the value + "]"
//   key           read_key(), then prints "key=" + the character's code
//   pause         wait_for_key_after_pause(), then prints "paused"
//   line TEXT     print_line(TEXT)
//   screen TEXT   TEXT and a line end on the screen, even when standard output
//                 is redirected
//
// A recoverable failure prints "error=" + its code and ends the program
// normally.
#include <memory>
#include <string>
#include <vector>

#include "services/runtime.h"

namespace {

using querno::Runtime;
using querno::Text;

void run_action(Runtime& runtime, const std::string& action) {
  const std::size_t blank = action.find(' ');
  const std::string name = action.substr(0, blank);
  const std::string argument = blank == std::string::npos ? "" : action.substr(blank + 1);
  querno::Console& console = runtime.console();
  if (name == "prompt") {
    const Text value = runtime.keyboard().prompt_line(Text(argument));
    console.print_line(Text("value=[") + value + Text("]"));
  } else if (name == "key") {
    const Text key = runtime.keyboard().read_key();
    console.print_line(Text("key=" + std::to_string(key.at(0))));
  } else if (name == "pause") {
    runtime.keyboard().wait_for_key_after_pause();
    console.print_line("paused");
  } else if (name == "line") {
    console.print_line(Text(argument));
  } else if (name == "screen") {
    console.write_text(Text(argument), querno::Sink::kScreen);
    console.line_end(querno::Sink::kScreen);
    console.flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Runtime> runtime = Runtime::make_posix();
  const std::vector<std::string> actions(argv + 1, argv + argc);
  querno::ErrorLayer& errors = runtime->errors();
  return errors.run_program([&] {
    errors.install_recovery([&] {
      runtime->console().print_line(Text("error=" + std::to_string(errors.error_code())));
      errors.end_program();
    });
    for (std::size_t i = 0; i < actions.size(); ++i) {
      errors.run_step({querno::routines::kBatch, static_cast<std::uint16_t>(i + 1)},
                      [&] { run_action(*runtime, actions[i]); });
    }
  });
}
