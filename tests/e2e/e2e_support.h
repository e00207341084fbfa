// Helpers for the end-to-end tests: the built programs, archives made by
// independent tools, and their comments read back by an independent reader.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "tests/harness/pty_session.h"

namespace querno::testing {

// The path of a built program ("querno", "cmdshell", "pkzip").
std::string program_path(const std::string& name);

// Runs `command` with /bin/sh in `directory`; throws when it fails.
void shell(const std::string& directory, const std::string& command);
// Runs `command` with /bin/sh and gives what it wrote to standard output.
std::string shell_output(const std::string& directory, const std::string& command);

// Makes `archive` (relative to `directory`) holding one small entry, with
// Info-ZIP zip or with Python's zipfile.
void make_zip_with_infozip(const std::string& directory, const std::string& archive);
void make_zip_with_python(const std::string& directory, const std::string& archive);

// The archive comment as Python's zipfile reads it.
std::string zip_comment(const std::string& archive_path);
// True when `unzip -tqq` and `python3 -m zipfile -t` both accept the archive.
bool archive_is_sound(const std::string& archive_path);

// What an archive holds as independent readers see it.
struct ArchiveState {
  std::string comment;  // as Python's zipfile reads it; "" when unreadable
  bool sound = false;   // unzip -tqq and Python's zipfile both accept it
};
// The state of every archive in `paths`, in order, from one Python run.
std::vector<ArchiveState> archive_states(const std::vector<std::string>& paths);

// Writes an interpreter script into `directory` that records every command
// line it is given (one per line in "commands.log") and, for a dir command,
// writes `listing` into dir.dat. For COMSPEC=.
std::string write_recording_interpreter(const TempDir& directory, const std::string& listing);
// The commands that the recording interpreter received.
std::vector<std::string> recorded_commands(const TempDir& directory);

// The ANSI palette index under which PC colour `pc` shows (bits 0 and 2
// swapped).
int ansi_colour(int pc);

// An absolute host path as querno names it on drive C: "C:\\tmp\\x" for
// "/tmp/x".
std::string dos_path(const std::string& host_path);

// True when `path` names a directory entry of any kind (a broken symbolic
// link included).
bool file_exists(const std::string& path);

// Every entry below `root` (not following symbolic links), by its path
// relative to `root`: "dir", "link -> " and the link's target, "file " and
// the file's bytes, or "other" (a FIFO, socket or device).
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot tree_snapshot(const std::string& root);

// What differs between two snapshots, one line per path: "changed: ",
// "new: " or "gone: " and the path. Empty when they are equal.
std::vector<std::string> snapshot_differences(const TreeSnapshot& before,
                                              const TreeSnapshot& after);

// True when this process may mount a tmpfs in a private mount namespace
// (unshare -m), as root can; the probe mounts one on `dir`/probe.
bool private_mounts_permitted(const TempDir& dir);

// A small disk for start_on_full_disk: a tmpfs of `size` ("256k") mounted on
// the directory `mount_point`, which gets `files` (shell words, relative to
// its parent directory) and then a filler that takes all but `left_bytes`.
struct FullDisk {
  std::string mount_point;
  std::string size;
  std::string files;
  int left_bytes = 0;
};

// Starts /bin/sh on the session's pty in a private mount namespace (needs
// private_mounts_permitted), makes `disk` there and runs `script` in its
// mount point, with `environment` as PtyOptions takes it.
void start_on_full_disk(PtySession& session, const FullDisk& disk, const std::string& script,
                        const std::vector<std::string>& environment = {});

// Writes an executable script into `path` that creates the file `marker`
// when it runs: a program that must never be started.
void write_trap_program(const std::string& path, const std::string& marker);

// Writes an executable interpreter script `name` into `directory` that first
// runs the shell `case` branches `branches` on the command it is given ("$2":
// `pkzip*) exit 3 ;;`), then hands the command to the real cmdshell; its path.
// For COMSPEC=.
std::string write_interpreter_before_cmdshell(const TempDir& directory, const std::string& name,
                                              const std::string& branches);

// Writes an interpreter script into `directory` that appends every command
// line it is given, followed by a NUL byte, to "commands.log" in `directory`,
// then hands the command to the real cmdshell. For COMSPEC=.
std::string write_logging_interpreter(const TempDir& directory);
// The commands that the logging interpreter received.
std::vector<std::string> logged_commands(const TempDir& directory);

// The cell that one more character gets when it is written after everything
// the session's program wrote: its colours and attributes are what the
// program left the terminal in.
Cell cell_written_after(const PtySession& session);

// Checks (with EXPECT) that the terminal is as the program found it once it
// has ended, as the emulator and the pty's modes show it: the cursor shown,
// the whole screen scrolling, default colours, the modes of the start.
void expect_terminal_handed_back(const PtySession& session);

// `command` for /bin/sh as a normal user meets it: run as the user nobody
// when the tests run as root, else as the user who runs them.
std::string as_normal_user(const std::string& command);

// Copies querno, cmdshell and pkzip into `directory` (made if missing), mode
// 0755, where every user can run them; the copied querno's path.
std::string copy_programs_for_everyone(const std::string& directory);

// What a run of a built program gave.
struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a program's path) in `directory`, with the entries of
// `environment` ("NAME=value") added, standard input from the bytes `input`
// and standard output and error caught.
ProgramRun run_program(const std::string& directory, const std::vector<std::string>& argv,
                       const std::string& input, const std::vector<std::string>& environment = {});
// The same as a normal user (as_normal_user).
ProgramRun run_as_normal_user(const std::string& directory, const std::vector<std::string>& argv,
                              const std::string& input,
                              const std::vector<std::string>& environment = {});

// Runs the built pkzip with `args` and standard input from the file `input`,
// through /bin/sh after the shell commands `before` ("ulimit -f 1; ").
ProgramRun run_built_pkzip(const std::vector<std::string>& args, const std::string& input,
                           const std::string& before = "");

// Starts the built pkzip with `args`, standard input from the file `input`
// and its output discarded; its process id, for waitpid.
pid_t start_built_pkzip(const std::vector<std::string>& args, const std::string& input);

// Starts querno on the pseudo-terminal with `arguments` in `directory`.
void start_querno(PtySession& session, const std::string& directory,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});

}  // namespace querno::testing
