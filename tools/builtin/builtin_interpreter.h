// querno's own command interpreter: the code of the cmdshell program, run
// inside querno, and the code of the archiver installed beside it for the
// commands that name that archiver.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/command_interpreter.h"

namespace querno::builtin {

// Which file a path names.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

class BuiltinInterpreter final : public platform::CommandInterpreter {
 public:
  BuiltinInterpreter() = default;
  ~BuiltinInterpreter() override;
  BuiltinInterpreter(const BuiltinInterpreter&) = delete;
  BuiltinInterpreter& operator=(const BuiltinInterpreter&) = delete;

  // Runs `text` as cmdshell::run_command_text does in the cmdshell program
  // in `setting.own_directory` (same messages, files and statuses), with
  // these differences that leave no trace: the redirected files are handed
  // to the commands as descriptors instead of being put on 0 and 1, and
  // each stays open only while its command runs, but for the null device
  // ("nul"): one descriptor of it, opened at the first command, serves the
  // interpreter's whole life, and nothing is written to it. A program that
  // the search finds is started as a child, which gets them on 0 and 1,
  // unless it is the file that "pkzip" in that directory named at the
  // interpreter's first command there, which it holds open (a file put in
  // its place since is started like any other program): the archiver then
  // runs here, as pkzip::run_pkzip_program. A request to end the run (held
  // as a stop request, platform/signals.h) stops the archiver as the signal
  // stops the program when it comes before the archiver's writes, and
  // otherwise lets it finish; it ends dir before its next directory. What
  // the commands write on the process's own output and error goes through
  // `console`, and before a child starts, `console.hand_over()` is called.
  //
  // Where the program itself would end by a signal, the command ends with
  // its status: a write on a pipe that nobody reads (SIGPIPE), and for the
  // interpreter's own commands a write past the file-size limit (SIGXFSZ),
  // which meanwhile fails with EFBIG instead of ending querno. An exception
  // that a command does not catch ends it as the program's handler would:
  // its line on standard error and 128 + SIGABRT.
  int run(std::string_view text, const platform::InterpreterSetting& setting,
          platform::CommandConsole& console) override;

 private:
  // Finds the archiver installed in `own_directory`, once per directory,
  // and holds it open: while the interpreter lives no other file can take
  // its identity (device and inode).
  void look_up_archiver(const std::string& own_directory);

  std::optional<std::string> archiver_directory_;
  std::optional<FileIdentity> archiver_;  // none: no archiver there
  int archiver_fd_ = -1;
  int null_device_ = -1;
};

}  // namespace querno::builtin
