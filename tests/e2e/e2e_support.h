// Helpers for the end-to-end tests: the built programs, archives made by
// independent tools, and their comments read back by an independent reader.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/pty_session.h"
#include "tests/harness/temp_dir.h"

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

// Writes an interpreter script into `directory` that records every command
// line it is given (one per line in "commands.log") and, for a dir command,
// writes `listing` into dir.dat. For COMSPEC=.
std::string write_recording_interpreter(const TempDir& directory, const std::string& listing);
// The commands that the recording interpreter received.
std::vector<std::string> recorded_commands(const TempDir& directory);

// The ANSI palette index under which PC colour `pc` shows (bits 0 and 2
// swapped).
int ansi_colour(int pc);

// True when `path` names a directory entry of any kind (a broken symbolic
// link included).
bool file_exists(const std::string& path);

// The cell that one more character gets when it is written after everything
// the session's program wrote: its colours and attributes are what the
// program left the terminal in.
Cell cell_written_after(const PtySession& session);

// Starts querno on the pseudo-terminal with `arguments` in `directory`.
void start_querno(PtySession& session, const std::string& directory,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});

}  // namespace querno::testing
