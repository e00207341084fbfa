/*
 * Makes sample zip archives by running external command-line tools, and asks unzip, Python and 7z
 * whether they accept a given file. A table pairs each kind's name with a shell command; the
 * command runs in a scratch directory, its result is kept in a map under that name, and later
 * requests write the kept bytes into the caller's directory. Exit statuses and printed words
 * become verdicts, which can be compared before and after a change to an archive. Other helpers
 * locate the end record, cut out its comment and generate comments to write.
 */
#include "tools/pkzip/testing/archives.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace querno::pkzip::testing {
namespace {

// Each name serves as cache key and as file name, so it must be unique and hold no slash. Each
// command must leave its result in archive.zip, and a password in the third field must match the
// one inside the command.
const std::vector<ArchiveKind> kKinds = {
    {"zip-deflated", "zip -q archive.zip small.txt big.txt", ""},
    {"zip-stored", "zip -q -0 archive.zip small.txt big.txt noise.bin", ""},
    {"zip-encrypted", "zip -q -P secret archive.zip small.txt big.txt", "secret"},
    {"zip-streamed", "zip -q - small.txt big.txt | cat > archive.zip", ""},
    {"zip-zip64-forced", "zip -q -fz archive.zip small.txt big.txt", ""},
    {"zip-zip64-piped", "cat big.txt | zip -q - - > archive.zip", ""},
    {"zip-long-comment",
     "zip -q archive.zip small.txt && head -c 10000 big.txt | zip -q -z archive.zip", ""},
    {"zip-signature-comment",
     "zip -q archive.zip small.txt && printf 'see PK\\005\\006 here\\n' | zip -q -z archive.zip",
     ""},
    {"zip-sfx-adjusted",
     "zip -q inner.zip small.txt big.txt && head -c 3000 noise.bin > stub && "
     "cat stub inner.zip > archive.zip && zip -q -A archive.zip",
     ""},
    {"zip-sfx-plain",
     "zip -q inner.zip small.txt big.txt && head -c 3000 noise.bin > stub && "
     "cat stub inner.zip > archive.zip",
     ""},
    {"python-comment",
     "python3 -c 'import zipfile\n"
     "with zipfile.ZipFile(\"archive.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
     "    z.write(\"big.txt\"); z.comment = b\"an old comment\"'",
     ""},
    {"python-empty", "python3 -c 'import zipfile; zipfile.ZipFile(\"archive.zip\", \"w\").close()'",
     ""},
    {"python-unseekable",
     "python3 -c 'import zipfile, sys\n"
     "with zipfile.ZipFile(sys.stdout.buffer, \"w\", zipfile.ZIP_DEFLATED) as z:\n"
     "    z.write(\"big.txt\"); z.write(\"small.txt\")' | cat > archive.zip",
     ""},
    {"python-force-zip64",
     "python3 -c 'import zipfile\n"
     "with zipfile.ZipFile(\"archive.zip\", \"w\") as z:\n"
     "    with z.open(\"big.txt\", \"w\", force_zip64=True) as f: f.write(open(\"big.txt\", "
     "\"rb\").read())'",
     ""},
    {"python-locator-in-entry-comment",
     "python3 -c 'import zipfile\n"
     "with zipfile.ZipFile(\"archive.zip\", \"w\") as z:\n"
     "    i = zipfile.ZipInfo(\"entry.txt\"); i.comment = b\"PK\\x06\\x07\" + bytes(16)\n"
     "    z.writestr(i, b\"data\")'",
     ""},
    {"python-70000-entries",
     "python3 -c 'import zipfile\n"
     "with zipfile.ZipFile(\"archive.zip\", \"w\") as z:\n"
     "    [z.writestr(\"e%d\" % i, b\"x\") for i in range(70000)]'",
     ""},
    {"bsdtar-deflated", "bsdtar -a -cf archive.zip small.txt big.txt", ""},
    {"bsdtar-stored",
     "bsdtar --format zip --options zip:compression=store -cf archive.zip small.txt noise.bin", ""},
    {"7z-deflated", "7z a -tzip -bso0 -bsp0 archive.zip small.txt big.txt", ""},
    {"7z-encrypted", "7z a -tzip -psecret -bso0 -bsp0 archive.zip small.txt big.txt", "secret"},
};

// Gives 108,894 bytes, the numbers 1 to 20000 on lines of their own. That is more than a 16-bit
// length can hold, and enough for the command that takes the first 10000 bytes as a comment.
std::string big_text() {
  std::string text;
  for (int line = 1; line <= 20000; ++line) text += std::to_string(line) + "\n";
  return text;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest 8
    // have a period of only 256 steps.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Runs `command` through /bin/sh; its exit status and standard output.
int shell_output(const std::string& command, std::string& output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  // Reading to the end of the output comes first; a child with more to write than the pipe holds
  // would otherwise block while pclose waits for it.
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string archive_bytes(const ArchiveKind& kind) {
  static std::map<std::string, std::string> made;
  auto found = made.find(kind.name);
  if (found != made.end()) return found->second;
  // The inputs and by-products such as stub and inner.zip stay in this directory, so the caller's
  // receives only the finished archive.
  TempDir work;
  write_file(work.file("small.txt"), "hello\n");
  write_file(work.file("big.txt"), big_text());
  write_file(work.file("noise.bin"), noise(200000));
  const int status = shell("cd " + shell_quoted(work.path()) + " && " + kind.command);
  // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
  // that returns a string.
  EXPECT_EQ(status, 0) << kind.command;
  return made[kind.name] = read_file(work.file("archive.zip"));
}

// The Python interpreter itself, found once: a wrapper in front of it (a
// version manager's shim) would cost more than the test that runs it.
const std::string& python() {
  static const std::string interpreter = [] {
    std::string output;
    shell_output("python3 -c 'import sys; print(sys.executable)'", output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // Quoted here because callers paste the result straight into a command line; with no output,
    // the plain name is left for the shell to look up.
    return output.empty() ? std::string("python3") : shell_quoted(output);
  }();
  return interpreter;
}

bool python_accepts(const std::string& path, std::string_view password) {
  std::string output;
  if (password.empty()) {
    const int status =
        shell_output(python() + " -m zipfile -t " + shell_quoted(path) + " 2>&1", output);
    // The module reports a damaged entry in its output without failing, so the exit status alone
    // would not show it.
    return status == 0 && output.find("corrupted") == std::string::npos;
  }
  // The module's command line takes no password, hence a script. testzip returns the first bad
  // name or None, so the exit status is 1 for a bad entry and 0 otherwise; an uncaught exception
  // also gives 1.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode())\n"
      "sys.exit(z.testzip() is not None)";
  return shell_output(python() + " -c " + shell_quoted(script) + " " + shell_quoted(path) + " " +
                          shell_quoted(password) + " 2>&1",
                      output) == 0;
}

// ZipFile(path).testzip(), as python3 -m zipfile -t runs it, for many files.
constexpr char kPythonBatch[] =
    "import sys, zipfile\n"
    "password = sys.argv[1].encode()\n"
    "for path in sys.argv[2:]:\n"
    "    try:\n"
    "        with zipfile.ZipFile(path) as z:\n"
    "            if password: z.setpassword(password)\n"
    "            print('ok' if z.testzip() is None else 'bad')\n"
    "    except Exception:\n"
    "        print('bad')\n";

bool sevenzip_accepts(const std::string& path, std::string_view password) {
  const std::string sevenzip_password = password.empty() ? "" : " -p" + shell_quoted(password);
  // With empty input, a prompt for a password meets the end of the file instead of stopping the
  // test run.
  return shell("7z t" + sevenzip_password + " " + shell_quoted(path) + " </dev/null") == 0;
}

}  // namespace

int shell(const std::string& command) {
  // The parentheses make the redirection cover the whole command; without them, in "a && b" only
  // the output of b would be discarded.
  const int status = std::system(("( " + command + " ) >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<ArchiveKind>& archive_kinds() { return kKinds; }

const ArchiveKind& archive_kind(std::string_view name) {
  for (const ArchiveKind& kind : kKinds) {
    if (name == kind.name) return kind;
  }
  // A reference must be returned even for an unknown name, so the test is marked as failed and
  // goes on with the first kind.
  ADD_FAILURE() << "no archive kind " << name;
  return kKinds.front();
}

std::string make_archive(const ArchiveKind& kind, const TempDir& dir) {
  const std::string path = dir.file(std::string(kind.name) + ".zip");
  write_file(path, archive_bytes(kind));
  return path;
}

ReaderVerdicts judge(const std::string& path, std::string_view password) {
  const std::string unzip_password = password.empty() ? "" : " -P " + shell_quoted(password);
  ReaderVerdicts verdicts;
  // Only status 0 counts as accepted. unzip exits with 1 when it tested the entries but had a
  // warning, so such an archive counts as refused.
  verdicts.unzip =
      shell("unzip -tqq" + unzip_password + " " + shell_quoted(path) + " </dev/null") == 0;
  verdicts.python = python_accepts(path, password);
  verdicts.sevenzip = sevenzip_accepts(path, password);
  return verdicts;
}

std::vector<ReaderVerdicts> judge_all(const std::vector<std::string>& paths,
                                      std::string_view password, bool with_sevenzip) {
  std::vector<ReaderVerdicts> verdicts(paths.size());
  const std::string unzip_password = password.empty() ? "" : " -P " + shell_quoted(password);
  // The password is passed even when empty, because the script reads the paths from the second
  // argument on.
  std::string command =
      python() + " -c " + shell_quoted(kPythonBatch) + " " + shell_quoted(password);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    verdicts[i].unzip =
        shell("unzip -tqq" + unzip_password + " " + shell_quoted(paths[i]) + " </dev/null") == 0;
    // Without with_sevenzip this stays false, which then means "not asked". Compare such verdicts
    // only with others made the same way, or 7z will seem lost.
    verdicts[i].sevenzip = with_sevenzip && sevenzip_accepts(paths[i], password);
    command += " " + shell_quoted(paths[i]);
  }
  std::string output;
  // Error output is dropped so that it cannot mix with the answers, which are matched to the paths
  // by line order.
  shell_output(command + " 2>/dev/null", output);
  std::istringstream lines(output);
  std::string line;
  // If Python stops early, the paths without a line keep the verdict false.
  for (std::size_t i = 0; i < paths.size() && std::getline(lines, line); ++i) {
    verdicts[i].python = line == "ok";
  }
  return verdicts;
}

// Tests an implication for each reader, so a reader gained does not matter: from unzip and 7z to
// unzip and python gives false, because 7z was lost.
bool no_reader_lost(const ReaderVerdicts& before, const ReaderVerdicts& after) {
  return (!before.unzip || after.unzip) && (!before.python || after.python) &&
         (!before.sevenzip || after.sevenzip);
}

std::string describe(const ReaderVerdicts& verdicts) {
  auto word = [](bool accepted) { return accepted ? "accepts" : "refuses"; };
  return std::string("unzip ") + word(verdicts.unzip) + ", python " + word(verdicts.python) +
         ", 7z " + word(verdicts.sevenzip);
}

// Does not check the signature; the caller must know that a record starts there. A position with
// fewer than 22 bytes after it gives an empty comment and ends_file false.
StatedComment stated_comment(std::string_view bytes, std::uint64_t record_position) {
  StatedComment stated;
  if (record_position + 22 > bytes.size()) return stated;
  const auto low = static_cast<unsigned char>(bytes[record_position + 20]);
  const auto high = static_cast<unsigned char>(bytes[record_position + 21]);
  // Little-endian: the bytes 0x10 0x27 give 16 + 39 * 256 = 10000. The casts to unsigned char keep
  // bytes from 0x80 up from turning negative.
  const std::size_t length = low | high << 8;
  // substr stops at the end of the data, so the comment may be shorter than its stated length;
  // ends_file is then false.
  stated.comment = std::string(bytes.substr(record_position + 22, length));
  stated.ends_file = record_position + 22 + length == bytes.size();
  return stated;
}

std::uint64_t end_record_position(std::string_view bytes) {
  // Scans backwards, starting one too high because the condition decrements before the body runs.
  // An empty archive of 22 bytes starts at 1 and tests position 0; anything shorter starts at 0
  // and tests nothing.
  for (std::size_t at = bytes.size() >= 22 ? bytes.size() - 22 + 1 : 0; at-- > 0;) {
    if (bytes.substr(at, 4) == std::string_view("PK\5\6", 4) &&
        stated_comment(bytes, at).ends_file) {
      return at;
    }
  }
  // 0 is also a valid position, that of the record in an empty archive, so only the recorded
  // failure tells the two apart.
  ADD_FAILURE() << "no end record";
  return 0;
}

// Returns bare names without the directory, in the unspecified order of the iterator.
std::vector<std::string> change_records(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".pkzip-unfinished-")) names.push_back(name);
  }
  return names;
}

std::string text_comment(std::size_t size) {
  std::string text;
  for (int line = 1; text.size() < size; ++line) {
    text += "Comment line " + std::to_string(line) + "\r\n";
  }
  // The cut can fall inside a line or between CR and LF: the first line has 16 bytes, so a size of
  // 15 ends in a lone CR.
  text.resize(size);
  return text;
}

std::string binary_comment(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // 7 and 256 share no factor, so any 256 consecutive indexes give each byte value once, before
    // the replacement below: at index 113 the result is 0x1A, and 0x1B is stored instead.
    const auto byte = static_cast<char>((i * 7 + 3) & 0xFF);
    bytes[i] = byte == '\x1A' ? '\x1B' : byte;
  }
  return bytes;
}

}  // namespace querno::pkzip::testing
