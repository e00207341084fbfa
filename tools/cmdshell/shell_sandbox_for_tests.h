// For the end-to-end tests: temporary directories, runs of the built cmdshell
// in them, and snapshots of a tree to show that a run changed nothing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace querno::cmdshell::testing {

namespace fs = std::filesystem;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline void write_file(const std::string& path, std::string_view contents,
                       fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  fs::permissions(path, mode);
}

inline constexpr fs::perms kExecutable = fs::perms::owner_all;

// A fresh temporary directory, removed with everything in it.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "cmdshell_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string program = CMDSHELL_PATH;
  std::string directory;  // where the command runs
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  std::string input = "/dev/null";  // standard input
};

// Runs `program` /C `text` in `options.directory`, with standard output and
// error collected through files in a directory of their own.
inline RunResult run_cmdshell(const std::string& text, const RunOptions& options) {
  Sandbox capture;
  const std::string out_path = capture / "out";
  const std::string err_path = capture / "err";
  std::vector<std::string> environment = options.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(options.input.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(options.directory.c_str()) != 0) _exit(250);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    const char* argv[] = {"cmdshell", "/C", text.c_str(), nullptr};
    execve(options.program.c_str(), const_cast<char**>(argv), envp.data());
    _exit(251);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  RunResult result;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// Every entry below `root` (not following symbolic links), by relative path:
// its kind and its contents, link target or nothing for a directory, and the
// modification time of a file.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().string().substr(root.size());
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      entries[relative] = "file " + std::to_string(info.st_mtim.tv_sec) + "." +
                          std::to_string(info.st_mtim.tv_nsec) + " " + read_file(entry.path());
    } else {
      entries[relative] = S_ISDIR(info.st_mode) ? "directory" : "other";
    }
  }
  return entries;
}

// A copy of cmdshell in `directory`, beside which a fake program can stand.
inline std::string copy_cmdshell(const std::string& directory) {
  fs::create_directories(directory);
  const std::string copy = directory + "/cmdshell";
  fs::copy_file(CMDSHELL_PATH, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// A fake program at `path` that adds a record of each run to `log` (see
// run_record). It prints "fake output" and exits with `status`.
inline void write_recording_program(const std::string& path, const std::string& log,
                                    int status = 0) {
  write_file(path,
             "#!/bin/sh\n"
             "{ echo run; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo input:; cat; echo; "
             "echo end; } >>'" +
                 log + "'\necho fake output\nexit " + std::to_string(status) + "\n",
             kExecutable);
}

// What write_recording_program logs for one run with `arguments` (argv[1]
// on) and standard input `input`.
inline std::string run_record(const std::vector<std::string>& arguments, std::string_view input) {
  std::string record = "run\n";
  for (const std::string& argument : arguments) record += argument + "\n";
  return record + "input:\n" + std::string(input) + "\nend\n";
}

}  // namespace querno::cmdshell::testing
