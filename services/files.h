// Names, the listing file and commands: complete_path, the listing file read
// item by item, delete_file, and run_command through the command interpreter.
#pragma once

#include <functional>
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
  std::string path;       // "C:\WORK\README.TXT"; at most length_limit characters
  std::string name_part;  // what follows the last separator, possibly ""
  char drive = 'C';
  // 128; for a name that does not start at the root, 128 plus what the
  // current directory adds beyond the 64 characters of a DOS one, so that a
  // deep working directory does not make every relative name too long.
  std::size_t length_limit = 128;
};

// Completes a name or pattern to the drive letter, a colon and the path from
// the root, letters a to z upper-cased, each name cut to 8.3 ("x.text" gives
// X.TEX, "abcdefghij" ABCDEFGH.IJ), "." and ".." applied. A name that does not
// start at the root starts at the drive's current directory. Raises 64 for a
// bad name (a forbidden character, a second extension dot, a ".." above the
// root, more than 128 characters), 68 when the drive's current directory
// cannot be read (a letter that names no drive).
CompletedPath complete_path(std::string_view name, platform::HostFiles& host);

// True when the 8.3 name `entry` (as stored: "README.TXT") matches `pattern`
// (a name part, wildcards allowed) by the 8.3 rule: name and extension padded
// with blanks to 8 and 3, `?` any one character, `*` the rest of its field.
bool matches_8_3(std::string_view pattern, std::string_view entry);

// The value rule: the value of the text item at the start of `text`, and the
// position of the first character after it that is not a blank, TAB or line
// feed (text.size() when none is left).
struct ItemValue {
  std::string value;
  std::size_t rest = 0;
};
ItemValue value_rule(std::string_view text);

// Returns when `status`, what the interpreter's run of the listing command
// gave (platform/interpreter_status.h), says that the listing was written in
// full, also empty because nothing matched: true when it names every
// archive, false when the interpreter left some out (it named them on
// standard error) and listed the rest. Otherwise raises the nearest code: 61
// when the disk was full, 70 when it is write-protected, 25 for a write that
// failed, 75 when the listing file could not be made or replaced and for any
// other failure, a signal among them.
bool require_whole_listing(int status);

class FileServices {
 public:
  FileServices(platform::HostFiles& host, Console& console);
  ~FileServices();
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;

  // Runs `command` through the command interpreter ("/C" and the text) and
  // waits. Raises 5 for a text longer than 124 characters (nothing runs; a
  // notice on standard error names the command and the limit) or an
  // interpreter that cannot be started, 7 when memory does not suffice.
  // Returns the interpreter's status: its exit status, or 128 + the signal
  // that ended it. A SIGHUP, SIGINT, SIGQUIT or SIGTERM that the program gets
  // while the command runs waits for its end, then goes to the stop routine;
  // one that came before goes there before the command starts.
  int run_command(const Text& command);
  // What run_command does with such a signal: `stop` gets its number and must
  // not return. Without one the program ends as the signal does by default.
  void set_stop_routine(std::function<void(int)> stop);

  // Opens an existing file as file number 1 for sequential reading. Raises
  // 52 for an empty name, 64 for a bad name or one with wildcards, 68 for a
  // drive that does not exist, 55 when file 1 is open, 76 when a directory
  // of the path is missing, 70 or 75 when access is denied, 53 for any other
  // refusal. The file is the one whose whole host name is the completed name
  // in some letter case, never a longer one whose 8.3 form that is
  // ("dir.data" for "dir.dat"): without one, 53. It must be a regular file:
  // a symbolic link, a FIFO or a device raises 53 and is not read (a
  // directory: 75). It must be the user's own with no other name: a file of
  // another user, a hard link, or a name that stands in its directory in
  // more than one letter case raises 75 and is not read.
  void open_listing(const Text& name);
  // True when file `number` has no further character. Raises 52 when it is
  // not open, 70 or 75 (57 on a device) for a refused read.
  bool at_end(int number);
  // The value of the next item of file `number`. Raises 62 when only blanks
  // are left, 52 when it is not open.
  Text read_item(int number);
  // Closes file `number`; a number that is not open is passed over. When the
  // host refuses the close, raises the code of a drive condition (57 for
  // EIO, 70 for a write-protected medium: host_errors.h) or 75 for any other
  // refusal; the file is closed anyway.
  void close_listing(int number);
  // Deletes every normal file (read-only ones count) that matches `name`,
  // wildcards allowed, in the host's order: by its whole host name, in some
  // letter case, never a longer one through its 8.3 form ("dir.dat" does not
  // delete "dir.data"; a pattern matches only names that are their own 8.3
  // form). Raises 64 or 68 as
  // complete_path, 53 when nothing matches, 55 for a match that is open as
  // file 1, 75 for a read-only match or a refused access, 53 for another
  // failure; files deleted before a failure stay deleted.
  void delete_file(const Text& name);

  // Makes sure that `name`, found as the command interpreter finds a file to
  // read (through its 8.3 form), names one file that the user may read.
  // Raises 75, with a notice on standard error, when the file's name stands
  // in its directory in more than one letter case (the notice names each:
  // the commands could read any of them), or when access is denied. Does
  // nothing when `name` names no one file (a pattern).
  void check_comment_source(const Text& name);

  // Closes every open file (the common end of the program). Raises as
  // close_listing.
  void close_all();

  // The environment that run_command searches for "COMSPEC=" and hands to the
  // interpreter; the process's own unless a test sets another.
  void set_environment(std::vector<std::string> environment);

 private:
  struct State;
  void delete_entry(const platform::DosEntry& entry);
  // Goes to the stop routine when a SIGHUP, SIGINT, SIGQUIT or SIGTERM has
  // asked the program to end; returns otherwise.
  void stop_if_signalled();

  std::unique_ptr<State> state_;
};

}  // namespace querno
