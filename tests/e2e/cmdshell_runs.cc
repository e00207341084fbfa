/*
 * Starts a program with /C and a command text in a child process, and returns its exit status with
 * what it wrote to two capture files. Around that stand the fixtures: executable scripts, a copy
 * of the program, and a tree as a map that compares equal while nothing changes. The recording
 * script and the expected record spell out one format twice, so they must change together.
 */
#include "tests/e2e/cmdshell_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/shell_quote.h"
#include "tests/e2e/e2e_support.h"

namespace querno::cmdshell::testing {

namespace fs = std::filesystem;

std::string cmdshell_path() { return querno::testing::program_path("cmdshell"); }

void write_program(const std::string& path, std::string_view script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

RunResult run_cmdshell(const std::string& text, const RunOptions& options) {
  TempDir capture;
  const std::string out_path = capture.file("out");
  const std::string err_path = capture.file("err");
  // execve takes mutable char pointers, so envp points into this copy, which must stay unchanged
  // until the child has started.
  std::vector<std::string> environment = options.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(options.input.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The opens come before chdir, so a relative input path counts from the caller's directory,
    // but a relative program path from options.directory. Status 250 means this setup failed, 251
    // that execve did.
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
  // After death by a signal the status stays -1.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // The separator stays: root "/tmp/t" turns "/tmp/t/a" into "/a".
    const std::string relative = entry.path().string().substr(root.size());
    struct stat info {};
    // lstat, unlike stat, describes a link itself, even a dangling one.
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

std::string copy_cmdshell(const std::string& directory) {
  fs::create_directories(directory);
  const std::string copy = directory + "/cmdshell";
  fs::copy_file(cmdshell_path(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

void write_recording_program(const std::string& path, const std::string& log, int status) {
  // Arguments a and b with input x append the lines run, a, b, input:, x, end. The bare echo after
  // cat ends input that lacks a newline.
  write_program(path,
                "#!/bin/sh\n"
                "{ echo run; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo input:; cat; "
                "echo; echo end; } >>" +
                    querno::testing::shell_quoted(log) + "\necho fake output\nexit " +
                    std::to_string(status) + "\n");
}

std::string run_record(const std::vector<std::string>& arguments, std::string_view input) {
  std::string record = "run\n";
  for (const std::string& argument : arguments) record += argument + "\n";
  return record + "input:\n" + std::string(input) + "\nend\n";
}

}  // namespace querno::cmdshell::testing
