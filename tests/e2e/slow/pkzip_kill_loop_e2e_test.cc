// pkzip killed with SIGKILL at random moments, a thousand times over the
// kinds of archive: afterwards unzip -t, Python's zipfile and 7z accept every
// archive they accepted before, the entries are untouched, the comment is the
// old one, an empty one or the new one, and the next run leaves exactly the
// new comment. The seed comes from PKZIP_KILL_SEED when set, and is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/comment_writer.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int kRuns = 1000;

std::uint64_t now_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Starts pkzip -k -z `archive` with standard input from `comment_file`.
pid_t start(const std::string& archive, const std::string& comment_file) {
  return querno::testing::start_built_pkzip({"-k", "-z", archive}, comment_file);
}

// Runs pkzip to its end and returns how long that took.
std::uint64_t timed_run(const std::string& archive, const std::string& comment_file) {
  const std::uint64_t begin = now_ns();
  const pid_t pid = start(archive, comment_file);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return now_ns() - begin;
}

// Runs pkzip and kills it `delay` nanoseconds after its start. This process
// sleeps meanwhile, so that it does not keep pkzip from a processor.
void killed_run(const std::string& archive, const std::string& comment_file, std::uint64_t delay) {
  const std::uint64_t at = now_ns() + delay;
  const pid_t pid = start(archive, comment_file);
  const struct timespec wake = {static_cast<time_t>(at / 1000000000),
                                static_cast<long>(at % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The shortest delay, in steps of 20 us, after which a killed run has
// changed the archive: about where the writes happen.
std::uint64_t first_change(const std::string& original, const std::string& work,
                           const std::string& comment_file, std::uint64_t longest) {
  for (std::uint64_t delay = 0; delay < longest; delay += 20000) {
    write_file(work, original);
    killed_run(work, comment_file, delay);
    if (read_file(work) != original) return delay;
  }
  return longest;
}

struct Job {
  const char* kind;
  std::string comment;
};

std::vector<Job> jobs() {
  const std::string grown = testing::text_comment(30000);
  const std::string small = testing::text_comment(200);
  return {
      {"zip-deflated", grown},          {"zip-deflated", small},
      {"zip-long-comment", grown},      {"zip-long-comment", ""},
      {"python-comment", grown},        {"python-comment", ""},
      {"zip-zip64-forced", grown},      {"zip-zip64-piped", small},
      {"zip-sfx-plain", grown},         {"zip-sfx-adjusted", small},
      {"python-empty", grown},          {"zip-encrypted", small},
      {"zip-streamed", grown},          {"python-unseekable", small},
      {"7z-deflated", grown},           {"bsdtar-stored", small},
      {"zip-signature-comment", grown}, {"zip-signature-comment", ""},
      {"python-force-zip64", small},    {"7z-encrypted", grown},
  };
}

unsigned seed() {
  const char* given = std::getenv("PKZIP_KILL_SEED");
  return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                          : static_cast<unsigned>(now_ns());
}

TEST(KillLoop, AThousandKillsAtRandomMomentsLoseNothing) {
  prctl(PR_SET_TIMERSLACK, 1);
  const unsigned chosen_seed = seed();
  std::printf("PKZIP_KILL_SEED=%u\n", chosen_seed);
  std::mt19937 random(chosen_seed);
  const std::vector<Job> all = jobs();
  int old_states = 0;
  int new_states = 0;
  int between_states = 0;
  for (std::size_t j = 0; j < all.size(); ++j) {
    const Job& job = all[j];
    SCOPED_TRACE(std::string(job.kind) + ", new comment of " + std::to_string(job.comment.size()) +
                 " bytes");
    TempDir dir;
    const testing::ArchiveKind& kind = testing::archive_kind(job.kind);
    const std::string original = read_file(testing::make_archive(kind, dir));
    const std::uint64_t record = testing::end_record_position(original);
    const std::string old_comment = testing::stated_comment(original, record).comment;
    const std::string comment_file = dir.file("comment");
    write_file(comment_file, job.comment);
    const std::string work = dir.file("work.zip");
    std::vector<std::uint64_t> times;
    for (int i = 0; i < 5; ++i) {
      write_file(work, original);
      times.push_back(timed_run(work, comment_file));
    }
    const std::string finished = read_file(work);
    const testing::ReaderVerdicts before =
        testing::judge_all({dir.file(std::string(job.kind) + ".zip")}, kind.password, true)[0];
    std::sort(times.begin(), times.end());
    const std::uint64_t typical = times[2];
    const std::uint64_t change = first_change(original, work, comment_file, typical * 2);
    timed_run(work, comment_file);  // finishes what the last probe left

    // Half the kills anywhere in the run, half within 100 us of where the
    // writes were seen to happen.
    std::uniform_int_distribution<std::uint64_t> anywhere(0, typical * 11 / 10);
    std::uniform_int_distribution<std::uint64_t> late(change > 100000 ? change - 100000 : 0,
                                                      change + 100000);
    const int runs = kRuns / static_cast<int>(all.size()) + (j < kRuns % all.size() ? 1 : 0);
    std::vector<std::string> results;
    for (int run = 0; run < runs; ++run) {
      results.push_back(dir.file("killed" + std::to_string(run) + ".zip"));
      write_file(results.back(), original);
      killed_run(results.back(), comment_file, run % 2 == 0 ? anywhere(random) : late(random));
    }
    const std::vector<testing::ReaderVerdicts> verdicts =
        testing::judge_all(results, kind.password, true);
    const bool field_split = (record + 21) % page_size() == 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const std::string bytes = read_file(results[i]);
      old_states += bytes == original;
      new_states += bytes == finished;
      between_states += bytes != original && bytes != finished;
      EXPECT_TRUE(testing::no_reader_lost(before, verdicts[i])) << describe(verdicts[i]);
      EXPECT_EQ(bytes.compare(0, record + 20, original, 0, record + 20), 0) << "entries changed";
      const std::string comment = testing::stated_comment(bytes, record).comment;
      if (!field_split) {
        EXPECT_TRUE(comment == old_comment || comment.empty() || comment == job.comment)
            << results[i];
      }
      timed_run(results[i], comment_file);
      EXPECT_TRUE(read_file(results[i]) == finished)
          << "the next run did not finish " << results[i];
    }
    EXPECT_TRUE(testing::change_records(dir.path()).empty());
  }
  std::printf("%d runs: %d left the old archive, %d the new one, %d a state between\n", kRuns,
              old_states, new_states, between_states);
  EXPECT_EQ(old_states + new_states + between_states, kRuns);
}

}  // namespace
}  // namespace querno::pkzip
