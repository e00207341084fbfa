// The listing file read item by item, delete_file, and the check of the
// comment file's name.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_files.h"
#include "services/text.h"

namespace querno {

class Console;
class ErrorLayer;

class FileServices {
 public:
  // The console takes the notices; the error layer stops a wait on a stop
  // request (ErrorLayer::stop_if_requested).
  FileServices(platform::HostFiles& host, Console& console, ErrorLayer& errors);
  ~FileServices();
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;

  // Holds the current directory for this run until close_all(), so that no
  // other run lists into it, or reads or deletes its listing, meanwhile. A
  // run that finds it held says so on standard error and waits until it is
  // free, at most 30 seconds; a stop request ends the run meanwhile. Anyone
  // who may read the directory can hold it, so after the wait raises 70, a
  // lock violation, with a notice that names the directory as `name`
  // ("C:\WORK"). On a file system without such locks nothing is held.
  void hold_current_directory(std::string_view name);

  // Notes which file the listing command has just written as `name`: the
  // one of that whole name in some letter case, so that open_listing and
  // delete_file take that very file and no other. Notes nothing when there
  // is none (open_listing then raises 53). Raises 75, with a notice on
  // standard error, when the name stands there in more than one letter case.
  void note_listing(const Text& name);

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
  // more than one letter case raises 75 and is not read. A name whose file
  // note_listing noted opens that file only: when it is gone, or was
  // replaced or changed since, 75, with a notice on standard error.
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
  // failure; files deleted before a failure stay deleted. A name whose file
  // note_listing noted deletes that file alone, whatever stands beside it in
  // other letter cases; when it is gone, or was replaced or changed since,
  // 75, with a notice on standard error, and nothing is deleted.
  void delete_file(const Text& name);

  // Makes sure that `name`, found as the command interpreter finds a file to
  // read (through its 8.3 form), names one file that the user may read and
  // that the commands can take as the comment. Raises 75, with a notice on
  // standard error naming the cause, when a name on its path, the file's or
  // a directory's, stands in its directory in more than one letter case (the
  // command line is upper-cased, so it cannot tell them apart; the notice
  // names each), when `name` is the null device's name for the interpreter's
  // redirection (which would then give every archive an empty comment), when
  // the file is the current directory's `listing`, which the run replaces
  // and deletes, or when access is denied. When the file was found only
  // through the 8.3 form of a longer name, a notice names the file taken.
  // Does nothing when `name` names no one file (a pattern).
  void check_comment_source(const Text& name, const Text& listing);

  // Closes every open file and lets the current directory go (the common
  // end of the program). Raises as close_listing.
  void close_all();

 private:
  struct State;
  void delete_entry(const platform::DosEntry& entry);
  // The entry of the file that note_listing noted for `completed`, which
  // must still be that file: raises 75 otherwise. Null when nothing was
  // noted for that name.
  const platform::DosEntry* noted_entry(const std::string& completed_path,
                                        const platform::DirectoryListing& listing,
                                        std::string_view name_part);
  // True when `host_path` names the file `listing` of the current directory.
  bool is_current_listing(const std::string& host_path, const Text& listing);
  [[noreturn]] void refuse_comment_file(const std::string& why);

  std::unique_ptr<State> state_;
};

}  // namespace querno
