// The command interpreter that runs inside querno: the code of the cmdshell
// program and of the archiver installed beside it, linked into querno
// (tools/builtin) and handed to the command runner (services/run_command.h)
// where the program is assembled (program/main.cc). Neither side knows the
// other: this interface is what they share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_streams.h"

namespace querno::platform {

// What a command that runs inside the program writes on the process's own
// standard output and error, and when it gives them to a program that it
// starts.
class CommandConsole : public StreamWriter {
 public:
  // Before the command starts a program that gets the process's own
  // terminal or standard streams: from then on the command counts as an
  // outside one, whose output the console does not see.
  virtual void hand_over() = 0;
};

struct InterpreterSetting {
  // The directory of the installed interpreter (the cmdshell program, which
  // need not be there): its program search begins there, and the archiver
  // there (pkzip) runs inside the program.
  std::string own_directory;
  // The environment of the command: its PATH is searched, and a program
  // that it starts gets it.
  std::vector<std::string> environment;
};

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // Runs the command line `text` as the cmdshell program in
  // `setting.own_directory` runs "/C text" with the process's descriptors
  // 0, 1 and 2 and `setting.environment`: the same files written and read,
  // the same bytes on the standard streams (through `console` where they
  // are the process's own), and its exit status, 128 + n where that program
  // would have ended by signal n. The process's descriptors 0 to 2, signal
  // dispositions, current directory and terminal modes are as they were
  // when it returns.
  virtual int run(std::string_view text, const InterpreterSetting& setting,
                  CommandConsole& console) = 0;
};

}  // namespace querno::platform
