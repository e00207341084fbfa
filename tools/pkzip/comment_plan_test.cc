#include "tools/pkzip/comment_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {
namespace {

const std::string kSignature("PK\5\6", 4);

std::string le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// A minimal archive: one entry, its directory header, the end record at
// `record_position`, a length field of `length` and then `rest`.
std::string archive(std::uint64_t record_position, std::size_t length, const std::string& rest) {
  const std::uint64_t directory = record_position - 46;
  std::string bytes = std::string("PK\3\4", 4) + std::string(directory - 4, 'd');
  bytes += std::string("PK\1\2", 4) + std::string(42, '\0');
  bytes += kSignature + le(0, 4) + le(1, 2) + le(1, 2) + le(46, 4) + le(directory, 4) +
           le(length, 2) + rest;
  return bytes;
}

std::string archive(std::uint64_t record_position, const std::string& comment) {
  return archive(record_position, comment.size(), comment);
}

// The file after `step`, or after its first `written` bytes (a write that a
// kill stopped at a page boundary).
void apply(std::string& file, const PlanStep& step, std::uint64_t written) {
  if (step.kind == PlanStep::Kind::kTruncate) {
    file.resize(step.offset);
    return;
  }
  const std::string_view bytes = std::string_view(step.bytes).substr(0, written);
  if (file.size() < step.offset + bytes.size()) file.resize(step.offset + bytes.size(), '\0');
  file.replace(step.offset, bytes.size(), bytes);
}

// The lengths at which a kill can stop a write: each page boundary inside it.
std::vector<std::uint64_t> tears(const PlanStep& step, std::uint64_t page) {
  std::vector<std::uint64_t> lengths;
  if (step.kind == PlanStep::Kind::kTruncate) return lengths;
  const std::uint64_t end = step.offset + step.bytes.size();
  for (std::uint64_t boundary = (step.offset / page + 1) * page; boundary < end; boundary += page) {
    lengths.push_back(boundary - step.offset);
  }
  return lengths;
}

// A state that a kill can leave, and whether it lies between two calls (not
// inside a write).
struct Killed {
  std::string file;
  bool between_calls = true;
};

// Every state that running `plan` on `file` can leave: before each step,
// inside each write at each page boundary, and after the last step.
std::vector<Killed> states_of(const std::string& file, const CommentPlan& plan,
                              std::uint64_t page) {
  std::vector<Killed> states;
  std::string done = file;
  for (const PlanStep& step : plan.steps) {
    states.push_back({done, true});
    for (std::uint64_t written : tears(step, page)) {
      std::string torn = done;
      apply(torn, step, written);
      states.push_back({torn, false});
    }
    apply(done, step, step.bytes.size());
  }
  states.push_back({done, true});
  return states;
}

struct Seen {
  std::string comment;     // what a reader takes for the comment
  std::size_t length = 0;  // what the length field says
  bool exact = false;      // the comment ends the file
};

Seen view(const std::string& state, std::uint64_t position) {
  const std::size_t length = static_cast<unsigned char>(state[position + 20]) |
                             static_cast<unsigned char>(state[position + 21]) << 8;
  return {state.substr(position + 22, length), length, position + 22 + length == state.size()};
}

// Checks what every reader needs of `state`, whose end record is at
// `position` as in `original`: the bytes before the length field as they
// were, a comment that ends inside the file, the record within reach of the
// end, and no end-record signature after the record that `original` did not
// have at that place. Bytes after the comment only under a record. The
// original itself passes: it is no state of the plan's making.
Seen check_readable(const std::string& state, const std::string& original, std::uint64_t position,
                    bool under_record) {
  EXPECT_GE(state.size(), position + 22);
  if (state.size() < position + 22) return {};
  const Seen seen = view(state, position);
  if (state == original) return seen;
  EXPECT_EQ(state.compare(0, position + 20, original, 0, position + 20), 0);
  EXPECT_LE(position + 22 + seen.length, state.size()) << "a comment past the end of the file";
  EXPECT_LE(state.size() - position, kEndRecordReach) << "the record out of reach";
  for (std::size_t at = state.find(kSignature, position + 1); at != std::string::npos;
       at = state.find(kSignature, at + 1)) {
    EXPECT_EQ(original.compare(at, 4, kSignature), 0) << "a new signature at " << at;
  }
  EXPECT_TRUE(seen.exact || under_record) << "bytes after the comment without a record";
  return seen;
}

bool starts(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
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

// How an archive ends before the plan: a comment, or a state that an
// interrupted run or a power cut leaves.
struct Start {
  const char* name;
  bool signatures;            // in the bytes after the length field
  bool declared_empty;        // the length field says 0, the bytes follow it
  std::size_t declared_more;  // the length field says this much more than there is
};

const std::vector<Start> kStarts = {
    {"a comment", false, false, 0},
    {"a comment holding signatures", true, false, 0},
    {"an empty comment and bytes after it", false, true, 0},
    {"a comment past the end", false, false, 7},
};

std::string start_file(const Start& start, std::uint64_t position, std::size_t length) {
  const std::string bytes = comment_of(length, 'o', start.signatures);
  return archive(position, start.declared_empty ? 0 : length + start.declared_more, bytes);
}

// Every kill during the plan leaves an archive that every reader opens, with
// the old comment, an empty one or the new one; bytes after the comment only
// while the record is there. After a failure at any of those moments, the
// restoring plan keeps to the same rules and gives back the file as it was.
TEST(PlanComment, EveryKillLeavesAReadableArchive) {
  const std::uint64_t page = 64;
  const std::vector<std::size_t> lengths = {0, 1, 3, 20, 41, 42, 43, 100, 300};
  for (std::uint64_t position = 200; position < 200 + page; ++position) {
    const bool field_split = (position + 21) % page == 0;
    for (const Start& start : kStarts) {
      for (std::size_t old_length : lengths) {
        for (std::size_t new_length : lengths) {
          SCOPED_TRACE(std::string(start.name) + ", record at " + std::to_string(position) + ", " +
                       std::to_string(old_length) + " -> " + std::to_string(new_length));
          const std::string original = start_file(start, position, old_length);
          const std::string old_tail = original.substr(position + 20);
          const std::string old_comment = view(original, position).comment;
          const std::string comment = comment_of(new_length, 'n', false);
          const CommentPlan plan = plan_comment(position, old_tail, comment, page);
          EXPECT_EQ(plan.new_end, position + 22 + new_length);
          for (const Killed& killed : states_of(original, plan, page)) {
            const Seen seen = check_readable(killed.file, original, position, plan.needs_record);
            if (killed.between_calls && !field_split) {
              EXPECT_TRUE(seen.comment == old_comment || seen.comment.empty() ||
                          seen.comment == comment);
            } else {
              EXPECT_TRUE(starts(old_comment, seen.comment) || starts(comment, seen.comment));
            }
            const CommentPlan restore = plan_restore(position, old_tail, page);
            for (const Killed& back : states_of(killed.file, restore, page)) {
              check_readable(back.file, original, position, restore.needs_record);
            }
            std::string restored = killed.file;
            for (const PlanStep& step : restore.steps) apply(restored, step, step.bytes.size());
            EXPECT_TRUE(restored == original) << "not restored";
          }
          std::string done = original;
          for (const PlanStep& step : plan.steps) apply(done, step, step.bytes.size());
          EXPECT_TRUE(done == archive(position, comment)) << "not the new comment";
        }
      }
    }
  }
}

// A change within one page that does not shorten the file, or no change at
// all, is one write and needs no record; shortening the file, a change that
// spans pages, and bytes left after the comment need one.
TEST(PlanComment, OnlyAChangeThatSpansPagesOrShrinksNeedsARecord) {
  const std::uint64_t page = 4096;
  const std::uint64_t position = 4000;  // the length field at 4020, its page ends at 4096
  const std::string longer(30000, 'l');
  struct Case {
    const char* name;
    std::string file;
    std::string comment;
    bool needs_record;
  };
  const std::vector<Case> cases = {
      {"growing in the page", archive(position, "old"), "a longer one", false},
      {"the same length in the page", archive(position, "old"), "new", false},
      {"the same long comment", archive(position, longer), longer, false},
      {"a long comment changed in the page", archive(position, longer), "x" + longer.substr(1),
       false},
      {"a long comment changed in another page", archive(position, longer), longer.substr(1) + "x",
       false},
      {"a long comment changed in two pages", archive(position, longer),
       "x" + longer.substr(2) + "x", true},
      {"growing past the page", archive(position, "old"), std::string(100, 'g'), true},
      {"shrinking", archive(position, "old"), "ol", true},
      {"bytes after the comment", archive(position, 0, "left"), "a comment", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommentPlan plan = plan_comment(position, c.file.substr(position + 20), c.comment, page);
    EXPECT_EQ(plan.needs_record, c.needs_record);
    EXPECT_TRUE(c.needs_record || plan.steps.size() == 1) << plan.steps.size() << " steps";
  }
}

// Real page sizes, a comment that needs many pages, record positions around
// a page boundary: the file becomes the archive with the new comment, and
// the finder takes it.
TEST(PlanComment, TheResultIsTheArchiveWithTheNewComment) {
  const std::string old_comment = "an old comment";
  const std::string new_comment(60000, 'n');
  for (std::uint64_t position : {4000u, 4074u, 4075u, 4076u, 8171u}) {
    const std::string file = archive(position, old_comment);
    const CommentPlan plan = plan_comment(position, file.substr(position + 20), new_comment, 4096);
    std::string done = file;
    for (const PlanStep& step : plan.steps) apply(done, step, step.bytes.size());
    MemorySource source({reinterpret_cast<const std::uint8_t*>(done.data()), done.size()});
    const EndRecordSearch found = find_end_record(source);
    ASSERT_EQ(found.problem, EndRecordProblem::kNone) << describe_problem(found);
    EXPECT_EQ(found.record.position, position);
    EXPECT_EQ(done, archive(position, new_comment));
  }
}

// A signature in the comment, or one that the length field completes with
// the record bytes before it or with the comment's first bytes.
TEST(FormsSignature, FindsTheSignatureWhereverTheRecordWouldHoldIt) {
  struct Case {
    const char* name;
    std::string before_length;
    std::string comment;
    bool forms;
  };
  const std::string plain(100, 'c');
  const std::vector<Case> cases = {
      {"a plain comment", "abc", plain, false},
      {"in the middle", "abc", "see " + kSignature + " here", true},
      {"at the start", "abc", kSignature + "x", true},
      {"at the end", "abc", "x" + kSignature, true},
      {"split: no signature", "abc", "PK\5x\6", false},
      {"the length completes the record bytes", std::string("\0PK", 3), std::string(0x0605, 'c'),
       true},
      {"the length's high byte starts it", "abc", "K\5\6" + std::string(0x5000 - 3, 'c'), true},
      {"the length is \"PK\"", "abc", "\5\6" + std::string(0x4B50 - 2, 'c'), true},
      {"the same length after other bytes", std::string("\0PX", 3), std::string(0x0605, 'c'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forms_signature(c.before_length, c.comment), c.forms);
  }
}

}  // namespace
}  // namespace querno::pkzip
