// For the end-to-end tests of cmdshell: runs of the built program in a
// directory, fake programs for it to start, and snapshots of a tree to show
// that a run changed nothing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace querno::cmdshell::testing {

using querno::testing::read_file;
using querno::testing::TempDir;
using querno::testing::write_file;

// The built cmdshell.
std::string cmdshell_path();

// Writes `script` to `path` as a program that its owner may run.
void write_program(const std::string& path, std::string_view script);

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string program = cmdshell_path();
  std::string directory;  // where the command runs
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  std::string input = "/dev/null";  // standard input
};

// Runs `options.program` /C `text` in `options.directory`, with standard
// output and error collected through files in a directory of their own.
RunResult run_cmdshell(const std::string& text, const RunOptions& options);

// Every entry below `root` (not following symbolic links), by relative path:
// its kind and its contents, link target or nothing for a directory, and the
// modification time of a file.
std::map<std::string, std::string> snapshot(const std::string& root);

// A copy of cmdshell in `directory`, beside which a fake program can stand.
std::string copy_cmdshell(const std::string& directory);

// A fake program at `path` that adds a record of each run to `log` (see
// run_record). It prints "fake output" and exits with `status`.
void write_recording_program(const std::string& path, const std::string& log, int status = 0);

// What write_recording_program logs for one run with `arguments` (argv[1]
// on) and standard input `input`.
std::string run_record(const std::vector<std::string>& arguments, std::string_view input);

}  // namespace querno::cmdshell::testing
