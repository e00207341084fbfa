/*
 * Builds /bin/sh command lines for the end-to-end tests, runs them, and reads back what they left
 * behind. Paths and arguments are shell-quoted, while parameters that carry shell code go in as
 * they are. The captured runs meet in `run_command_line`, which turns a finished command into a
 * `ProgramRun`; `shell` and `shell_output` throw on a non-zero status instead. The interpreter
 * scripts and the functions that read their log share one "commands.log" in the directory they are
 * given, so the script must have run before the log is read. The pseudo-terminal helpers return
 * once the session is started, and waiting is left to the caller.
 */
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/testing/shell_quote.h"

// POSIX leaves this declaration to the program; `start_built_pkzip` passes it on so that the child
// gets this process's environment.
extern char** environ;

namespace querno::testing {

std::string program_path(const std::string& name) {
  return std::string(QUERNO_BIN_DIR) + "/" + name;
}

namespace {

// Runs `command` with /bin/sh, standard input from the file `input`,
// standard output and error caught. The files are opened by this process's
// user and handed down.
ProgramRun run_command_line(const std::string& command, const std::string& input) {
  // The captured output lies outside the directory under test, so that a `tree_snapshot` taken
  // around the run doesn't see it.
  TempDir outputs;
  // The redirections bind to the last command of the line. In "ulimit -f 1; exec pkzip" they
  // belong to pkzip, and what the commands before it print is not caught.
  const std::string line = command + " <" + shell_quoted(input) + " >" +
                           shell_quoted(outputs.file("out")) + " 2>" +
                           shell_quoted(outputs.file("err"));
  const int status = std::system(line.c_str());
  ProgramRun run;
  // A program ended by a signal has no exit status and gives -1, which no real status (0 to 255)
  // can equal.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(outputs.file("out"));
  run.err = read_file(outputs.file("err"));
  return run;
}

// Runs `argv` as run_program says, through `as_user` (which turns a command
// into one that runs it as some user).
ProgramRun run_redirected(const std::string& directory, const std::vector<std::string>& argv,
                          const std::string& input, const std::vector<std::string>& environment,
                          const std::function<std::string(const std::string&)>& as_user) {
  TempDir inputs;
  write_file(inputs.file("in"), input);
  // env takes the leading NAME=value words as environment and the first word without "=" as the
  // program, so the entries must come before `argv` and the program's path must hold no "=". The
  // result looks like: cd '/d' && exec env 'A=1' '/bin/p' '-z'.
  std::string command = "cd " + shell_quoted(directory) + " && exec env";
  for (const std::string& entry : environment) command += " " + shell_quoted(entry);
  for (const std::string& word : argv) command += " " + shell_quoted(word);
  // `as_user` quotes the whole command again as one word of sh -c. The redirections added
  // afterwards therefore stay outside it and are opened before any change of user.
  return run_command_line(as_user(command), inputs.file("in"));
}

}  // namespace

// There is no cd here, so relative paths count from the test's own working directory. `before` is
// pasted in unquoted and must end in a separator such as ";". A limit it sets also holds for
// pkzip, because exec keeps the same process.
ProgramRun run_built_pkzip(const std::vector<std::string>& args, const std::string& input,
                           const std::string& before) {
  std::string command = before + "exec " + shell_quoted(program_path("pkzip"));
  for (const std::string& arg : args) command += " " + shell_quoted(arg);
  return run_command_line(command, input);
}

ProgramRun run_program(const std::string& directory, const std::vector<std::string>& argv,
                       const std::string& input, const std::vector<std::string>& environment) {
  return run_redirected(directory, argv, input, environment, [](const std::string& command) {
    // The inner shell puts the cd under the redirections too, so its error message lands in `err`
    // when the directory is missing.
    return "sh -c " + shell_quoted(command);
  });
}

ProgramRun run_as_normal_user(const std::string& directory, const std::vector<std::string>& argv,
                              const std::string& input,
                              const std::vector<std::string>& environment) {
  return run_redirected(directory, argv, input, environment, as_normal_user);
}

// No shell stands between, so the process id is pkzip's own and a signal sent to it reaches pkzip
// directly.
pid_t start_built_pkzip(const std::vector<std::string>& args, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {program_path("pkzip")};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // `argv` points into the strings of `words`, so `words` must neither grow nor go away until the
  // spawn call has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void shell(const std::string& directory, const std::string& command) {
  std::string line = "cd " + shell_quoted(directory) + " && " + command;
  int status = std::system(line.c_str());
  if (status != 0) throw std::runtime_error("command failed: " + command);
}

// Standard error is not caught and goes where the test's own goes. A failing command throws even
// if it printed something; a test that wants the status appends "; echo $?", which makes the line
// as a whole succeed.
std::string shell_output(const std::string& directory, const std::string& command) {
  std::string line = "cd " + shell_quoted(directory) + " && " + command;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string output;
  std::array<char, 4096> buffer;
  // Appending by count keeps NUL bytes, which a binary archive comment may hold. Reading to the
  // end before `pclose` keeps the command from being cut off while it still writes.
  while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), count);
  }
  if (pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return output;
}

// The entry passes through entry.txt in `directory`, so a file of that name there would be
// overwritten and then removed.
void make_zip_with_infozip(const std::string& directory, const std::string& archive) {
  shell(directory, "printf 'entry of %s\\n' " + shell_quoted(archive) + " > entry.txt && zip -q " +
                       shell_quoted(archive) + " entry.txt && rm entry.txt");
}

// The entry is written from memory, 20 times 15 bytes, so no helper file appears beside the
// archive. Mode "w" replaces an archive that already exists.
void make_zip_with_python(const std::string& directory, const std::string& archive) {
  shell(directory,
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(\"inside.txt\", \"made by python\\n\" * 20)' " +
            shell_quoted(archive));
}

// The bytes go out through `sys.stdout.buffer`, so CR LF and bytes that are no valid text arrive
// unchanged. An archive Python can't open makes this throw, where `archive_states` reports it as
// unsound. The command runs in "/", so the path should be absolute.
std::string zip_comment(const std::string& archive_path) {
  return shell_output("/",
                      "python3 -c 'import sys, zipfile\n"
                      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)' " +
                          shell_quoted(archive_path));
}

// A warning from unzip also gives a non-zero status and so counts as unsound. A missing archive
// gives false, not an exception.
bool archive_is_sound(const std::string& archive_path) {
  std::string a = shell_quoted(archive_path);
  std::string line =
      "unzip -tqq " + a + " >/dev/null 2>&1 && python3 -m zipfile -t " + a + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

std::vector<ArchiveState> archive_states(const std::vector<std::string>& paths) {
  // The script prints one line per path even when an archive can't be read, which keeps the
  // results in step with `paths`. A sound archive with the comment "Hi" gives "1 4869"; an
  // unreadable one gives "0 " and nothing after the space.
  std::string command =
      "python3 -c 'import subprocess, sys, zipfile\n"
      "for path in sys.argv[1:]:\n"
      "    try:\n"
      "        archive = zipfile.ZipFile(path)\n"
      "        sound = archive.testzip() is None and subprocess.run(\n"
      "            [\"unzip\", \"-tqq\", path], capture_output=True).returncode == 0\n"
      "        print(int(sound), archive.comment.hex())\n"
      "    except Exception:\n"
      "        print(0, \"\")'";
  for (const std::string& path : paths) command += " " + shell_quoted(path);
  std::istringstream lines(shell_output("/", command));
  std::vector<ArchiveState> states;
  for (std::string line; std::getline(lines, line);) {
    ArchiveState state;
    state.sound = line[0] == '1';
    // The hex digits start after the flag and the space. For "1 4869", `at` = 2 reads "48" as 'H'
    // and `at` = 4 reads "69" as 'i'; for "0 " the loop doesn't run and the comment stays empty.
    for (std::size_t at = 2; at + 1 < line.size(); at += 2) {
      state.comment += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
    }
    states.push_back(state);
  }
  return states;
}

// The script records the command but doesn't carry it out, so a command other than dir simply
// succeeds. dir.dat is written to the directory the script is run in, not necessarily to
// `directory`.
std::string write_recording_interpreter(const TempDir& directory, const std::string& listing) {
  write_file(directory.file("listing.txt"), listing);
  std::string script = directory.file("interpreter.sh");
  write_file(script,
             "#!/bin/sh\n"
             "printf '%s\\n' \"$2\" >> " +
                 shell_quoted(directory.file("commands.log")) +
                 "\n"
                 "case \"$2\" in dir*) cp " +
                 shell_quoted(directory.file("listing.txt")) + " dir.dat ;; esac\n");
  shell(directory.path(), "chmod +x interpreter.sh");
  return script;
}

// The log is split at line ends, so a command that itself holds a line feed would come back as
// two; `write_logging_interpreter` keeps such a command whole.
std::vector<std::string> recorded_commands(const TempDir& directory) {
  std::vector<std::string> commands;
  std::istringstream log(read_file(directory.file("commands.log")));
  for (std::string line; std::getline(log, line);) commands.push_back(line);
  return commands;
}

// The mask 0xA keeps bits 1 and 3. Colour 1 becomes 4 and 4 becomes 1; for 14, the kept bits give
// 10 and bit 2 moves down to add 1, so the result is 11.
int ansi_colour(int pc) { return (pc & 0xA) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

std::string dos_path(const std::string& host_path) {
  std::string path = "C:" + host_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool file_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

namespace {

// Adds the entries of `directory` and below to `snapshot`, by lstat alone, so
// that a link that loops is only a link.
void add_to_snapshot(const std::string& prefix, const std::filesystem::path& directory,
                     TreeSnapshot& snapshot) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    // The prefix is empty at the root and ends in "/" below it, so a file x in sub is keyed
    // "sub/x".
    const std::string relative = prefix + entry.path().filename().string();
    const fs::file_status status = fs::symlink_status(entry.path());
    if (fs::is_symlink(status)) {
      snapshot[relative] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      snapshot[relative] = "dir";
      add_to_snapshot(relative + "/", entry.path(), snapshot);
    } else if (fs::is_regular_file(status)) {
      snapshot[relative] = "file " + read_file(entry.path().string());
    } else {
      // Such an entry is noted but not opened, since reading a FIFO could block the test.
      snapshot[relative] = "other";
    }
  }
}

}  // namespace

// Modes and times are not recorded, so a file rewritten with the same bytes counts as unchanged.
TreeSnapshot tree_snapshot(const std::string& root) {
  TreeSnapshot snapshot;
  add_to_snapshot("", root, snapshot);
  return snapshot;
}

// Changed and gone paths come first, in path order, then the new ones. An entry that turns from a
// file into a directory is "changed", because its kind is part of the compared value.
std::vector<std::string> snapshot_differences(const TreeSnapshot& before,
                                              const TreeSnapshot& after) {
  std::vector<std::string> differences;
  for (const auto& [path, what] : before) {
    auto found = after.find(path);
    if (found == after.end()) {
      differences.push_back("gone: " + path);
    } else if (found->second != what) {
      differences.push_back("changed: " + path);
    }
  }
  for (const auto& [path, what] : after) {
    if (!before.contains(path)) differences.push_back("new: " + path);
  }
  return differences;
}

// Being root is not enough where a container forbids mounting, so a mount is really tried. It
// vanishes with its namespace when the probe's shell ends, but the directory "probe" stays in
// `dir`.
bool private_mounts_permitted(const TempDir& dir) {
  if (geteuid() != 0) return false;
  shell(dir.path(), "mkdir -p probe");
  std::string probe = "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs " +
                      dir.file("probe") + "' 2>/dev/null";
  return std::system(probe.c_str()) == 0;
}

void start_on_full_disk(PtySession& session, const FullDisk& disk, const std::string& script,
                        const std::vector<std::string>& environment) {
  // The cd must follow the mount, or the shell would stay in the directory underneath it.
  // `reserve` holds back `left_bytes` while dd fills the rest; dd is expected to fail on the full
  // disk, hence the "true". Removing `reserve` then frees that room. A tmpfs counts whole pages,
  // so with 4 KiB pages a `left_bytes` of 5000 leaves 8192 bytes free.
  const std::string setup =
      "mount -t tmpfs -o size=" + disk.size + " tmpfs " + shell_quoted(disk.mount_point) +
      " && cd " + shell_quoted(disk.mount_point) + " && (cd .. && cp " + disk.files + " " +
      shell_quoted(disk.mount_point) + ") && head -c " + std::to_string(disk.left_bytes) +
      " /dev/zero > reserve && "
      "{ dd if=/dev/zero of=filler bs=4096 2>/dev/null; true; } && "
      "rm reserve && ";
  PtyOptions options;
  options.argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", setup + script};
  options.environment = environment;
  session.start(options);
}

// The marker's path should be absolute, as the script resolves it from wherever it is started. A
// test then checks it with `file_exists`.
void write_trap_program(const std::string& path, const std::string& marker) {
  write_file(path, "#!/bin/sh\n: > " + shell_quoted(marker) + "\n");
  shell("/", "chmod +x " + shell_quoted(path));
}

// A branch that doesn't exit falls through to cmdshell, which gets the original arguments. Because
// of exec, cmdshell's exit status becomes the interpreter's.
std::string write_interpreter_before_cmdshell(const TempDir& directory, const std::string& name,
                                              const std::string& branches) {
  const std::string script = directory.file(name);
  write_file(script, "#!/bin/sh\ncase \"$2\" in " + branches + "\nesac\nexec " +
                         shell_quoted(program_path("cmdshell")) + " \"$@\"\n");
  shell(directory.path(), "chmod +x " + shell_quoted(name));
  return script;
}

std::string write_logging_interpreter(const TempDir& directory) {
  std::string script = directory.file("logging.sh");
  // An argument can't contain a NUL byte, so this separator is unambiguous even for a command with
  // line feeds. The log is appended to and thus collects the commands of successive runs.
  write_file(script, "#!/bin/sh\nprintf '%s\\000' \"$2\" >> " +
                         shell_quoted(directory.file("commands.log")) + "\nexec " +
                         shell_quoted(program_path("cmdshell")) + " \"$@\"\n");
  shell(directory.path(), "chmod +x logging.sh");
  return script;
}

std::vector<std::string> logged_commands(const TempDir& directory) {
  std::vector<std::string> commands;
  // No log exists until a first command has been run, and that means an empty list here.
  if (!file_exists(directory.file("commands.log"))) return commands;
  std::istringstream log(read_file(directory.file("commands.log")));
  for (std::string command; std::getline(log, command, '\0');) commands.push_back(command);
  return commands;
}

// The output is replayed on a fresh screen of the same size, so the probing character leaves the
// session's own screen untouched. The cursor is read before "X" is fed, because writing it moves
// the cursor on.
Cell cell_written_after(const PtySession& session) {
  TerminalScreen screen(session.screen().rows(), session.screen().columns());
  screen.feed(session.raw_output());
  Cursor at = screen.cursor();
  screen.feed("X");
  return screen.cell(at.row, at.column);
}

void expect_terminal_handed_back(const PtySession& session) {
  EXPECT_TRUE(session.cursor().visible);
  EXPECT_TRUE(session.scroll_region_is_full())
      << session.scroll_region().top << ";" << session.scroll_region().bottom;
  Cell next = cell_written_after(session);
  EXPECT_EQ(next.foreground, kDefaultColour);
  EXPECT_EQ(next.background, kDefaultColour);
  EXPECT_FALSE(next.bold || next.reverse || next.blink || next.underline);
  termios now = session.terminal_mode();
  const termios& before = session.initial_terminal_mode();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  // Equality with the starting modes would also hold for a terminal that began in raw mode, so
  // line editing and echo are required to be on as well.
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_lflag & ECHO, 0u);
}

// runuser works only for root, hence the two forms. Either way the command is a single quoted
// word, so a caller can append redirections to the result.
std::string as_normal_user(const std::string& command) {
  if (geteuid() != 0) return "sh -c " + shell_quoted(command);
  return "runuser -u nobody -- sh -c " + shell_quoted(command);
}

std::string copy_programs_for_everyone(const std::string& directory) {
  namespace fs = std::filesystem;
  fs::create_directories(directory);
  // The mode is set explicitly because the umask may have narrowed it on creation. Parent
  // directories are not changed and must already let other users through.
  fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  for (const char* name : {"querno", "cmdshell", "pkzip"}) {
    fs::copy_file(program_path(name), directory + "/" + name, fs::copy_options::overwrite_existing);
  }
  return directory + "/querno";
}

void start_querno(PtySession& session, const std::string& directory,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
  PtyOptions options;
  options.argv = {program_path("querno")};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.working_directory = directory;
  options.environment = environment;
  session.start(options);
}

}  // namespace querno::testing
