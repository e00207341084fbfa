// How the cmdshell program runs a program: it replaces itself with it.
#pragma once

#include "platform/process_streams.h"
#include "tools/cmdshell/interpreter.h"

namespace querno::cmdshell {

class ProgramExec final : public ProgramStarter {
 public:
  // `at_start`: the standard descriptors that were closed when cmdshell
  // started.
  explicit ProgramExec(const platform::ClosedStreams& at_start) : at_start_(at_start) {}

  // Puts the redirected input and output of `streams` onto descriptors 0
  // and 1, closes again each standard descriptor that was closed at the
  // start and that no redirection replaces (so that the program meets its
  // standard streams as the interpreter was given them: pkzip, given no
  // input, sets no comment at all rather than an empty one), and replaces
  // this process with `program`. Returns only when that fails.
  int run(const std::string& program, const CommandLine& line,
          const platform::CommandStreams& streams) override;

 private:
  platform::ClosedStreams at_start_;
};

}  // namespace querno::cmdshell
