// Names, the listing file and commands: complete_path, the listing file read
// item by item, delete_file, and run_command through the command interpreter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "services/text.h"

namespace querno {

class Console;

// A name completed to a full upper-case 8.3 path.
struct CompletedPath {
  std::string path;       // "C:\WORK\README.TXT"; at most 128 characters
  std::string name_part;  // what follows the last separator, possibly ""
  char drive = 'C';
};

// Completes a name or pattern. Raises 64 for a bad name, 68 when the drive's
// current directory cannot be read (a letter that names no drive).
CompletedPath complete_path(std::string_view name, platform::HostFiles& host);

// True when the 8.3 name `entry` (as stored: "README.TXT") matches `pattern`
// (a name part, wildcards allowed) by the 8.3 rule.
bool matches_8_3(std::string_view pattern, std::string_view entry);

// The value rule: the value of the text item at the start of `text`, and the
// position of the first character after it that is not a blank, TAB or line
// feed (text.size() when none is left).
struct ItemValue {
  std::string value;
  std::size_t rest = 0;
};
ItemValue value_rule(std::string_view text);

class FileServices {
 public:
  FileServices(platform::HostFiles& host, Console& console);
  ~FileServices();
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;

  // Runs `command` through the command interpreter ("/C" and the text) and
  // waits. Raises 5 for a text longer than 124 characters (nothing runs) or an
  // interpreter that cannot be started, 7 when memory does not suffice.
  void run_command(const Text& command);

  // Opens an existing file as file number 1 for sequential reading.
  void open_listing(const Text& name);
  // True when file `number` has no further character. Raises 52 when it is
  // not open.
  bool at_end(int number);
  // The value of the next item of file `number`. Raises 62 when only blanks
  // are left, 52 when it is not open.
  Text read_item(int number);
  // Closes file `number`; a number that is not open is passed over.
  void close_listing(int number);
  // Deletes every normal file that matches `name`.
  void delete_file(const Text& name);

  // Closes every open file (the common end of the program).
  void close_all();

  // The environment that run_command searches for "COMSPEC=" and hands to the
  // interpreter; the process's own unless a test sets another.
  void set_environment(std::vector<std::string> environment);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace querno
