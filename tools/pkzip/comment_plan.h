// The writes that replace an archive comment, in an order that leaves a
// readable archive at every moment a kill can stop them.
//
// Readers take the comment from the end record's length field and accept
// bytes after it; they refuse a length that runs past the end of the file,
// and they are misled by an end-record signature ("PK\5\6") after the real
// one, or by a record further than 65,557 bytes from the end. Every state a
// plan passes through avoids all three. When the process is killed, the
// kernel can stop a write at a page boundary, but never inside a page; the
// plans hold for such a part too.
//
// A plan that changes bytes within one page only, without shortening the
// file, is one write. Any other plan passes through states in which bytes
// follow the declared comment; it needs a record of the change beside the
// archive (change_record.h), so that the next run can tell those bytes from
// foreign data. Such a plan has these steps:
//   1. clear the old comment: the length field becomes 0, the old comment
//      and whatever follows it become bytes after an empty comment;
//   2. shorten the file to the end of the length field: an empty comment;
//   3. extend the file by the new comment, still after an empty comment;
//   4. write the length field. When the new comment fits in the length
//      field's page, 3 and 4 are one write.
// A kill leaves the old comment, an empty one or the new one (a prefix of
// the old or new one, when the length field itself spans two pages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace querno::pkzip {

struct PlanStep {
  enum class Kind { kWrite, kTruncate };
  Kind kind = Kind::kWrite;
  std::uint64_t offset = 0;  // kWrite: where `bytes` go; kTruncate: the new size
  std::string bytes;
  const char* what = "";  // for a message: "extend the file", ...
};

struct CommentPlan {
  std::vector<PlanStep> steps;  // in order
  bool needs_record = false;    // some state between the steps has bytes after the comment
  // The file ended with the declared comment before the plan: nothing after
  // it, and the comment whole.
  bool started_clean = false;
  std::uint64_t new_end = 0;  // the file's final size
  // What the file holds from the comment-length field to new_end once the
  // plan is done.
  std::string image;
};

// The plan for an end record at `record_position` whose file holds `tail`
// from the comment-length field to its end, to hold `comment` (at most
// 65,535 bytes) instead. The tail may hold bytes after the declared comment,
// or fewer than it declares, when an earlier run was interrupted. `page_size`
// is the size of the pages of the page cache.
CommentPlan plan_comment(std::uint64_t record_position, std::string_view tail,
                         std::string_view comment, std::uint64_t page_size);

// The plan that puts `tail` (as for plan_comment) back after any part of a
// plan for the same record has run; it always needs the record.
CommentPlan plan_restore(std::uint64_t record_position, std::string_view tail,
                         std::uint64_t page_size);

// True when the end record would hold an end-record signature after its own
// once `comment` is its comment: in the comment, or across the length field
// with the three record bytes before it, `before_length`. Readers that look
// for the last signature would take it for the end of the archive.
bool forms_signature(std::string_view before_length, std::string_view comment);

}  // namespace querno::pkzip
