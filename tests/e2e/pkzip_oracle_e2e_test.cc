// pkzip on real archives made by Info-ZIP zip, Python's zipfile, bsdtar and
// 7z, judged by unzip -t, python3 -m zipfile -t and 7z t, and byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::ArchiveKind;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets `comment` on the archive at `path` with the program; its status.
int set_comment(const std::string& path, const std::string& comment, const TempDir& dir) {
  write_file(dir.file("comment"), comment);
  const querno::testing::ProgramRun run =
      querno::testing::run_built_pkzip({"-k", "-z", path}, dir.file("comment"));
  EXPECT_EQ(run.err, "");
  return run.status;
}

// Everything up to the comment-length field is as it was, and the record
// states `comment`, which ends the file.
void expect_only_the_comment_changed(const std::string& before, const std::string& after,
                                     const std::string& comment) {
  const std::uint64_t record = testing::end_record_position(before);
  ASSERT_GE(after.size(), record + 22);
  EXPECT_EQ(after.compare(0, record + 20, before, 0, record + 20), 0);
  const testing::StatedComment stated = testing::stated_comment(after, record);
  EXPECT_TRUE(stated.comment == comment) << "comment differs";
  EXPECT_TRUE(stated.ends_file);
  EXPECT_EQ(after.size(), record + 22 + comment.size());
}

std::vector<std::string> new_comments() {
  return {"", "Querno was here.\r\n", testing::binary_comment(40000), testing::text_comment(65535)};
}

TEST(Oracle, EveryKindTakesEveryComment) {
  TempDir dir;
  for (const ArchiveKind& kind : testing::archive_kinds()) {
    // Python takes seconds to test 70,000 entries; AllReadersAcceptTheResult
    // has that kind.
    if (std::string_view(kind.name) == "python-70000-entries") continue;
    const std::string path = testing::make_archive(kind, dir);
    const std::string original = read_file(path);
    const testing::ReaderVerdicts before = testing::judge(path, kind.password);
    for (const std::string& comment : new_comments()) {
      SCOPED_TRACE(std::string(kind.name) + ", comment of " + std::to_string(comment.size()) +
                   " bytes");
      write_file(path, original);
      ASSERT_EQ(set_comment(path, comment, dir), 0);
      expect_only_the_comment_changed(original, read_file(path), comment);
      const testing::ReaderVerdicts after = testing::judge(path, kind.password);
      EXPECT_TRUE(testing::no_reader_lost(before, after))
          << "before: " << describe(before) << "; after: " << describe(after);
    }
  }
}

// Every reader accepts each of these archives once pkzip has given it a
// plain comment, even those that a "PK\5\6" in the old comment had misled.
TEST(Oracle, AllReadersAcceptTheResult) {
  TempDir dir;
  for (const char* name :
       {"zip-deflated", "zip-encrypted", "zip-streamed", "zip-zip64-piped", "zip-signature-comment",
        "zip-sfx-adjusted", "python-70000-entries", "python-unseekable",
        "python-locator-in-entry-comment", "bsdtar-stored", "7z-encrypted"}) {
    SCOPED_TRACE(name);
    const ArchiveKind& kind = testing::archive_kind(name);
    const std::string path = testing::make_archive(kind, dir);
    ASSERT_EQ(set_comment(path, "a plain comment", dir), 0);
    const testing::ReaderVerdicts after = testing::judge(path, kind.password);
    EXPECT_TRUE(after.unzip && after.python && after.sevenzip) << describe(after);
  }
}

// Comments longer, shorter, equal, ending in "PK" before one that starts
// with bytes 5 and 6: each replaces the one before, and pkzip is never misled
// by what it wrote itself.
TEST(Oracle, CommentsReplaceEachOther) {
  TempDir dir;
  const std::vector<std::string> sequence = {
      testing::text_comment(5000),
      testing::text_comment(5000),
      "short",
      testing::text_comment(30000) + "PK",
      "\5\6" + testing::text_comment(40000),
      std::string(65535, 'm'),
      "",
      "last",
  };
  for (const char* name : {"zip-deflated", "zip-zip64-forced", "python-empty", "zip-sfx-plain"}) {
    SCOPED_TRACE(name);
    const ArchiveKind& kind = testing::archive_kind(name);
    const std::string path = testing::make_archive(kind, dir);
    const std::string original = read_file(path);
    const testing::ReaderVerdicts before = testing::judge(path, kind.password);
    for (const std::string& comment : sequence) {
      ASSERT_EQ(set_comment(path, comment, dir), 0);
      expect_only_the_comment_changed(original, read_file(path), comment);
    }
    EXPECT_TRUE(testing::no_reader_lost(before, testing::judge(path, kind.password)));
  }
}

// The program as the driver runs it: a static binary, its status and lines.
TEST(PkzipProgram, ReportsOnItsStreamsAndByItsStatus) {
  TempDir dir;
  const std::string archive = testing::make_archive(testing::archive_kind("python-comment"), dir);
  const std::string original = read_file(archive);
  write_file(dir.file("comment"), "from the program");
  const querno::testing::ProgramRun written =
      querno::testing::run_built_pkzip({"-k", "-z", archive}, dir.file("comment"));
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, archive + ": comment set (16 bytes)\n");
  EXPECT_EQ(written.err, "");
  expect_only_the_comment_changed(original, read_file(archive), "from the program");
  const querno::testing::ProgramRun refused =
      querno::testing::run_built_pkzip({"-k", "-z", dir.file("comment")}, dir.file("comment"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("not a ZIP archive"), std::string::npos) << refused.err;
  const querno::testing::ProgramRun usage =
      querno::testing::run_built_pkzip({"-q", archive}, dir.file("comment"));
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace querno::pkzip
