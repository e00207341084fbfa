#include "tools/pkzip/comment_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {
namespace {

const std::string kSignature("PK\5\6", 4);

// A minimal archive: one entry, its directory header, the end record at
// `record_position` and `comment`.
std::string archive(std::uint64_t record_position, const std::string& comment) {
  const std::uint64_t directory = record_position - 46;
  std::string bytes = std::string("PK\3\4", 4) + std::string(directory - 4, 'd');
  bytes += std::string("PK\1\2", 4) + std::string(42, '\0');
  auto le = [](std::uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return out;
  };
  bytes += kSignature + le(0, 4) + le(1, 2) + le(1, 2) + le(46, 4) + le(directory, 4) +
           le(comment.size(), 2) + comment;
  return bytes;
}

// What a reader that trusts the record at `position` sees: the comment up to
// its stated length (cut at the end of the file), and whether a stale
// signature lies after it, where a reader scanning from the end would take it
// for the end record.
struct View {
  std::string comment;
  bool stale_signature = false;
  bool bytes_after = false;  // the file goes on after the comment
};

View view(const std::string& file, std::uint64_t position) {
  const std::size_t length = static_cast<unsigned char>(file[position + 20]) |
                             static_cast<unsigned char>(file[position + 21]) << 8;
  View seen;
  seen.comment = file.substr(position + 22, length);
  const std::size_t after = position + 22 + seen.comment.size();
  seen.stale_signature = file.find(kSignature, after) != std::string::npos;
  seen.bytes_after = file.size() > after;
  return seen;
}

// The file after `step`, or after its first `written` bytes (a write that a
// kill stopped).
void apply(std::string& file, const CommentPlan& plan, const PlanStep& step,
           std::uint64_t written) {
  if (step.kind == PlanStep::Kind::kTruncate) {
    file.resize(step.size);
    return;
  }
  const std::string_view bytes = plan.bytes(step.range).substr(0, written);
  if (file.size() < step.range.offset + bytes.size()) {
    file.resize(step.range.offset + bytes.size(), '\0');
  }
  file.replace(step.range.offset, bytes.size(), bytes);
}

// The lengths at which a kill can stop `step`: nothing, each page boundary
// inside it, everything.
std::vector<std::uint64_t> stops(const PlanStep& step, std::uint64_t page) {
  if (step.kind == PlanStep::Kind::kTruncate) return {0, 1};
  std::vector<std::uint64_t> lengths = {0};
  for (std::uint64_t boundary = (step.range.offset / page + 1) * page; boundary < step.range.end();
       boundary += page) {
    lengths.push_back(boundary - step.range.offset);
  }
  lengths.push_back(step.range.length);
  return lengths;
}

struct Outcome {
  bool torn = false;   // a kill could leave a comment that is neither
  bool stale = false;  // a kill could leave a stale signature in reach
};

// Runs `plan` on `file` with a kill at every point, and checks each state.
Outcome run_with_kills(const std::string& file, const CommentPlan& plan, std::uint64_t position,
                       const std::string& old_comment, const std::string& new_comment,
                       std::uint64_t page) {
  Outcome outcome;
  std::string done = file;
  for (const PlanStep& step : plan.steps) {
    for (std::uint64_t written : stops(step, page)) {
      std::string killed = done;
      if (step.kind == PlanStep::Kind::kWrite) {
        apply(killed, plan, step, written);
      } else if (written == 1) {
        apply(killed, plan, step, 0);
      }
      EXPECT_EQ(killed.substr(0, position + 20), file.substr(0, position + 20));
      const View seen = view(killed, position);
      const bool known = seen.comment == old_comment || seen.comment == new_comment;
      const bool whole_step =
          written == 0 || written == step.range.length || step.kind == PlanStep::Kind::kTruncate;
      if (whole_step) {
        EXPECT_TRUE(known) << "between steps";
        EXPECT_FALSE(seen.stale_signature) << "between steps";
        // Bytes after a comment that holds the signature mislead readers;
        // only the truncation of a shrinking comment comes after its switch.
        const bool shrinking = new_comment.size() < old_comment.size();
        if (seen.comment.find(kSignature) != std::string::npos && !shrinking) {
          EXPECT_FALSE(seen.bytes_after) << "between steps";
        }
      }
      outcome.torn = outcome.torn || !known;
      outcome.stale = outcome.stale || seen.stale_signature;
    }
    apply(done, plan, step, step.range.length);
  }
  EXPECT_EQ(done, archive(position, new_comment));
  return outcome;
}

// `length` bytes of `filler`, with the signature at its start and every 50
// bytes when `signatures` is set.
std::string comment_of(std::size_t length, char filler, bool signatures) {
  std::string comment(length, filler);
  for (std::size_t at = 0; signatures && at + 4 <= length; at += 50) {
    comment.replace(at, 4, kSignature);
  }
  return comment;
}

TEST(PlanComment, EveryKillLeavesTheOldOrTheNewComment) {
  const std::uint64_t page = 64;
  const std::vector<std::size_t> lengths = {0, 1, 3, 20, 41, 42, 43, 100, 300};
  for (std::uint64_t position = 200; position < 200 + page; ++position) {
    for (std::size_t old_length : lengths) {
      for (std::size_t new_length : lengths) {
        for (int signatures = 0; signatures < 4; ++signatures) {
          SCOPED_TRACE("record at " + std::to_string(position) + ", " + std::to_string(old_length) +
                       " -> " + std::to_string(new_length) + ", signatures " +
                       std::to_string(signatures));
          const std::string old_comment = comment_of(old_length, 'o', signatures & 1);
          const std::string new_comment = comment_of(new_length, 'n', signatures & 2);
          const std::string file = archive(position, old_comment);
          const CommentPlan plan = plan_comment(position, old_comment, new_comment, page);
          const Outcome outcome =
              run_with_kills(file, plan, position, old_comment, new_comment, page);
          const bool length_field_split = (position + 21) % page == 0;
          if (old_length == 0 && signatures == 0 && !length_field_split) {
            EXPECT_TRUE(plan.atomic_switch);
          }
          if (plan.atomic_switch) {
            EXPECT_FALSE(outcome.torn);
            EXPECT_FALSE(outcome.stale);
          }
          EXPECT_EQ(plan.new_end, position + 22 + new_length);
        }
      }
    }
  }
}

// Real page sizes, a comment that needs many pages, record positions around
// a page boundary: the file becomes the archive with the new comment.
TEST(PlanComment, TheResultIsTheArchiveWithTheNewComment) {
  const std::string old_comment = "an old comment";
  const std::string new_comment(60000, 'n');
  for (std::uint64_t position : {4000u, 4074u, 4075u, 4076u, 8171u}) {
    const CommentPlan plan = plan_comment(position, old_comment, new_comment, 4096);
    std::string done = archive(position, old_comment);
    for (const PlanStep& step : plan.steps) apply(done, plan, step, step.range.length);
    MemorySource source({reinterpret_cast<const std::uint8_t*>(done.data()), done.size()});
    const EndRecordSearch found = find_end_record(source);
    ASSERT_EQ(found.problem, EndRecordProblem::kNone) << describe_problem(found);
    EXPECT_EQ(found.record.position, position);
    EXPECT_EQ(done, archive(position, new_comment));
  }
}

}  // namespace
}  // namespace querno::pkzip
