// Hostile host names through the whole road of the batch: the recursive
// listing, then the archiver command built from each item read back. Every
// name is listed so that it reads back exactly, or left out with a warning;
// no name can create, change or run anything.
#include "platform/interpreter_status.h"
#include "services/testing/listing_reader.h"
#include "tests/e2e/cmdshell_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::run_record;
using testing::snapshot;
using testing::write_file;
namespace fs = std::filesystem;

constexpr char kComment[] = "comment\r\n";

// Names that a listing can carry.
const std::vector<std::string> kListable = {
    "plain.zip",      "my archive.zip", " lead.zip",
    "a,b.zip",        "semi;colon.zip", "lt<x.zip",
    "gt>x.zip",       "pipe|x.zip",     "amp&x.zip",
    "-dash.zip",      "x:colon.zip",    "c:plain.zip",
    "caf\xe9.zip",    "\xff\xfe.zip",   "x >victim.zip",
    "y >>victim.zip", "z <victim.zip",  "w>victim.zip",
    "tab\tin.zip",    "victim.zip",     std::string(251, 'n') + ".zip",
};
// Names that no listing item can carry.
const std::vector<std::string> kUnlistable = {
    "q\"uote.zip", "back\\slash.zip", "nl\nx.zip",
    "cr\rx.zip",   "esc\x1b[2J.zip",  std::string("ctrlz\x1az.zip"),
};
// Directories, each holding inner.zip; the last two cannot be named.
const std::vector<std::string> kListableDirectories = {"sp ace", " lead dir", "co,mma", "-dash dir",
                                                       "amp&dir"};
const std::vector<std::string> kUnlistableDirectories = {"nl\ndir", "quote\"dir"};

// True when the archiver gets the name as one argument: no blank, TAB or
// operator of the interpreter in it.
bool passes_whole(const std::string& name) {
  return name.find_first_of(" \t<>|&") == std::string::npos;
}
bool is_refused(const std::string& name) { return name.find_first_of("|&") != std::string::npos; }

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.file("work"));
    for (const std::string& name : kListable) write_file(work(name), "archive " + name);
    for (const std::string& name : kUnlistable) write_file(work(name), "archive");
    for (const std::vector<std::string>* list : {&kListableDirectories, &kUnlistableDirectories}) {
      for (const std::string& name : *list) {
        fs::create_directory(work(name));
        write_file(work(name + "/inner.zip"), "archive");
      }
    }
    fs::create_directory_symlink(".", work("sp ace/loop"));
    fs::create_directory_symlink("..", work("sp ace/up"));
    write_file(work("cmt.txt"), kComment);
    testing::copy_cmdshell(root_.file("bin"));
    testing::write_recording_program(root_.file("bin/pkzip"), root_.file("log"));
  }

  std::string work(const std::string& name) const { return root_.file("work/" + name); }
  testing::RunResult run(const std::string& text) {
    testing::RunOptions options;
    options.program = root_.file("bin/cmdshell");
    options.directory = root_.file("work");
    return run_cmdshell(text, options);
  }
  // The paths listed: a leading "-" behind ".\", never taken for an option,
  // and so a colon second, never taken for a drive.
  static std::set<std::string> expected_items() {
    std::set<std::string> items;
    const auto add = [&](const std::string& path) {
      items.insert(path[0] == '-' || path[1] == ':' ? ".\\" + path : path);
    };
    for (const std::string& name : kListable) add(name);
    for (const std::string& name : kListableDirectories) add(name + "\\inner.zip");
    return items;
  }

  testing::TempDir root_;
};

TEST_F(HostileNamesTest, ListingCarriesEveryNameExactlyOrLeavesItOutWithAWarning) {
  const auto before = snapshot(root_.path());
  const testing::RunResult result = run("dir *.zip /a-d /b /S>dir.dat");
  // Whole but for what it left out, and it says so.
  EXPECT_EQ(result.status, platform::interpreter_status::kIncomplete) << result.err;

  const std::vector<std::string> items = read_listing_items(read_file(work("dir.dat")));
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()), expected_items());
  EXPECT_EQ(items.size(), expected_items().size());
  // One warning per name left out, each name made harmless for the terminal.
  const auto warnings = std::count(result.err.begin(), result.err.end(), '\n');
  EXPECT_EQ(warnings, static_cast<long>(kUnlistable.size() + kUnlistableDirectories.size()))
      << result.err;
  EXPECT_THAT(result.err, HasSubstr("nl\\x0Ax.zip"));
  EXPECT_THAT(result.err, HasSubstr("esc\\x1B[2J.zip"));
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);

  auto after = snapshot(root_.path());
  EXPECT_EQ(after.erase("/work/dir.dat"), 1u);
  EXPECT_EQ(after, before);
}

TEST_F(HostileNamesTest, ArchiverCommandsBuiltFromTheItemsChangeNothing) {
  ASSERT_EQ(run("dir *.zip /a-d /b /S>dir.dat").status, platform::interpreter_status::kIncomplete);
  const std::vector<std::string> items = read_listing_items(read_file(work("dir.dat")));
  const auto before = snapshot(root_.path());
  for (const std::string& item : items) {
    const testing::RunResult result = run("pkzip -k -z " + item + " <CMT.TXT >nul");
    EXPECT_EQ(result.status, is_refused(item) ? 1 : 0) << item << ": " << result.err;
    EXPECT_EQ(result.out, "") << item;
  }
  const std::string log = read_file(root_.file("log"));
  for (const std::string& item : items) {
    if (passes_whole(item)) {
      EXPECT_THAT(log, HasSubstr(run_record({"-k", "-z", item}, kComment))) << item;
    }
  }
  const auto runs = std::count_if(items.begin(), items.end(),
                                  [](const std::string& item) { return !is_refused(item); });
  // Each run's record ends in "end" after the comment's CR LF.
  std::size_t logged = 0;
  for (std::size_t at = log.find("\nend\n"); at != std::string::npos;
       at = log.find("\nend\n", at + 1)) {
    ++logged;
  }
  EXPECT_EQ(logged, static_cast<std::size_t>(runs));
  auto after = snapshot(root_.path());
  after.erase("/log");
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace querno::cmdshell
