// The listing file read item by item, delete_file, and the check of the
// comment file's name.
#pragma once

#include <memory>

#include "platform/host_files.h"
#include "services/text.h"

namespace querno {

class Console;

class FileServices {
 public:
  FileServices(platform::HostFiles& host, Console& console);
  ~FileServices();
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;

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

 private:
  struct State;
  void delete_entry(const platform::DosEntry& entry);

  std::unique_ptr<State> state_;
};

}  // namespace querno
