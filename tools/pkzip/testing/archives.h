// Helpers of the pkzip tests: real archives made by independent tools (Info-ZIP
// zip, Python's zipfile, bsdtar, 7z) and the readers that judge them (unzip -t,
// python3 -m zipfile -t, 7z t).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/shell_quote.h"
#include "platform/testing/temp_dir.h"

namespace querno::pkzip::testing {

using querno::testing::read_file;
using querno::testing::shell_quoted;
using querno::testing::TempDir;
using querno::testing::write_file;

// Runs `command` through /bin/sh with its output discarded; the exit status,
// or -1 when it did not exit normally.
int shell(const std::string& command);

// One kind of archive made by an independent tool.
struct ArchiveKind {
  const char* name;
  // Makes "archive.zip" in a directory that holds small.txt, big.txt (text)
  // and noise.bin (random bytes). A shell command run in that directory.
  const char* command;
  const char* password;  // "" when the entries are not encrypted
};

// Every kind the tests cover: stored, deflated, encrypted, streamed with data
// descriptors, ZIP64 (forced, piped, and over 65,535 entries), empty,
// self-extracting prefixes (adjusted and not), old comments (short, long,
// holding "PK\5\6"), a last entry whose own comment is the signature of a
// ZIP64 locator and 16 zero bytes, which stand where a locator would, from
// each of the four tools.
const std::vector<ArchiveKind>& archive_kinds();
const ArchiveKind& archive_kind(std::string_view name);

// Makes an archive of `kind` in `dir` and returns its path. The result is
// cached per process: later calls copy the first archive made of that kind.
std::string make_archive(const ArchiveKind& kind, const TempDir& dir);

struct ReaderVerdicts {
  bool unzip = false;     // unzip -tqq
  bool python = false;    // python3 -m zipfile -t (with the password: testzip)
  bool sevenzip = false;  // 7z t
  bool operator==(const ReaderVerdicts&) const = default;
};

// What the three readers say about the archive at `path`.
ReaderVerdicts judge(const std::string& path, std::string_view password);

// What unzip and Python's zipfile say about each of `paths`, and 7z with
// `with_sevenzip`: this is for many files at once, Python runs once for all
// of them.
std::vector<ReaderVerdicts> judge_all(const std::vector<std::string>& paths,
                                      std::string_view password, bool with_sevenzip = false);

// Each reader that accepts `before` also accepts `after`.
bool no_reader_lost(const ReaderVerdicts& before, const ReaderVerdicts& after);
std::string describe(const ReaderVerdicts& verdicts);

// The end of the archive `bytes` as written: the comment that the end record
// at `record_position` names, and whether it ends the file exactly.
struct StatedComment {
  std::string comment;
  bool ends_file = false;
};
StatedComment stated_comment(std::string_view bytes, std::uint64_t record_position);

// The position of the end record of an archive made by a tool: the last
// "PK\5\6" whose comment ends the file.
std::uint64_t end_record_position(std::string_view bytes);

// The names of the records of unfinished changes in the directory `dir`.
std::vector<std::string> change_records(const std::string& dir);

// Test comments: CR LF and bytes of every value kept.
std::string text_comment(std::size_t size);
std::string binary_comment(std::size_t size);

}  // namespace querno::pkzip::testing
