// querno over 100,000 real archives with its own interpreter and archiver:
// no descriptor and no memory grows from one archive to the next. With
// `ulimit -n 16` (three standard streams, the terminal and a dozen to
// spare) every archive gets the comment, and the peak resident set is that
// of a run over a hundredth of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/shell_quote.h"
#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kArchives = 100000;
constexpr int kPerDirectory = 100;
const std::string kComment = "The comment of every archive\r\n";

// `count` copies of one small archive, kPerDirectory to a directory, and the
// comment file, in `top`.
void make_tree(const std::string& top, int count) {
  std::filesystem::create_directories(top);
  write_file(top + "/CMT.TXT", kComment);
  make_zip_with_python(top, "model.zip");
  for (int number = 0; number < count; ++number) {
    const std::string folder = top + "/d" + std::to_string(number / kPerDirectory);
    if (number % kPerDirectory == 0) std::filesystem::create_directory(folder);
    std::filesystem::copy_file(top + "/model.zip", folder + "/a" + std::to_string(number) + ".zip");
  }
  std::filesystem::remove(top + "/model.zip");
}

struct QuernoRun {
  int status = -1;
  long peak_kib = 0;
};

// querno CMT.TXT /S in `top` with at most 16 open descriptors, its output in
// "out.txt" beside it.
QuernoRun run_querno(const std::string& top) {
  const std::string script = "ulimit -n 16 && cd " + shell_quoted(top) + " && exec " +
                             shell_quoted(program_path("querno")) + " CMT.TXT /S </dev/null >" +
                             shell_quoted(top + "/../out.txt") + " 2>&1";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  QuernoRun run;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// How many archives below `top` end in the comment.
int commented(const std::string& top, int count) {
  int found = 0;
  for (int number = 0; number < count; ++number) {
    const std::string bytes = read_file(top + "/d" + std::to_string(number / kPerDirectory) + "/a" +
                                        std::to_string(number) + ".zip");
    found += bytes.size() > kComment.size() &&
             bytes.compare(bytes.size() - kComment.size(), kComment.size(), kComment) == 0;
  }
  return found;
}

TEST(ManyArchivesTest, NoDescriptorAndNoMemoryGrowsFromOneArchiveToTheNext) {
  TempDir dir;
  make_tree(dir.file("few"), kArchives / 100);
  make_tree(dir.file("many"), kArchives);
  const QuernoRun few = run_querno(dir.file("few"));
  ASSERT_EQ(few.status, 0) << read_file(dir.file("out.txt"));
  const QuernoRun many = run_querno(dir.file("many"));
  ASSERT_EQ(many.status, 0) << read_file(dir.file("out.txt"));
  EXPECT_THAT(read_file(dir.file("out.txt")), HasSubstr("Querno Processed  100000 ZIP files"));
  EXPECT_EQ(commented(dir.file("many"), kArchives), kArchives);
  // AddressSanitizer holds freed memory in its quarantine, hundreds of MiB,
  // so a sanitizer build's resident set tells nothing of growth: only the
  // plain build compares it.
  if (kAddressSanitizer) return;
  EXPECT_LE(many.peak_kib, few.peak_kib + 512) << "a hundred times the archives";
}

}  // namespace
}  // namespace querno::testing
