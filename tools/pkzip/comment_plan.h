// The writes that replace an archive comment, in an order that a kill between
// any two of them cannot turn into a damaged archive.
//
// Only the end record's comment-length field and the comment change. Readers
// take the comment from the length field and the bytes after it, and accept
// bytes after the comment; so a write that lies wholly after the live comment
// changes nothing they see. A plan has up to three steps:
//   1. extend: the part of the new tail that lies after the old comment and
//      after the page that holds the length field;
//   2. switch: the length field, the rest of the new comment and, when the
//      comment shrinks, zeros over the rest of the old one, so that no stale
//      byte (an old "PK\5\6") stays where a reader looks for the end record;
//   3. shorten: when the comment shrinks, the truncation to the new end.
// A kill between the steps leaves the old comment or the new one.
//
// When the process is killed, the kernel can stop a write that spans pages
// at a page boundary; so the switch is atomic only when it lies within one
// page, that is when the old comment ends in the page of the length field
// (always for an archive without a comment). Otherwise a kill during the
// switch can leave a comment of the new bytes up to a page boundary and old
// ones after it; the archive stays readable.
//
// Readers that meet a "PK\5\6" inside a comment tell the real record from the
// false one by the comment reaching the end of the file; bytes after such a
// comment mislead them. So when the old or the new comment holds the
// signature, there is no extend step: the switch writes the whole new tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace querno::pkzip {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return offset + length; }
};

struct PlanStep {
  enum class Kind { kWrite, kTruncate };
  Kind kind = Kind::kWrite;
  ByteRange range;               // kWrite: where the plan's bytes go
  std::uint64_t size = 0;        // kTruncate: the new size of the file
  const char* what = "";         // for a message: "extend the file", ...
  bool touches_comment = false;  // it changes bytes that readers see
};

struct CommentPlan {
  // What the file holds from the length field on once the plan has run,
  // followed by zeros up to the old end when the comment shrinks.
  std::uint64_t image_offset = 0;
  std::string image;
  std::vector<PlanStep> steps;  // in order
  std::uint64_t old_end = 0;
  std::uint64_t new_end = 0;   // the file's final size
  bool atomic_switch = false;  // the switch lies within one page

  // The bytes of `image` that `range` covers.
  std::string_view bytes(const ByteRange& range) const;
};

// The plan for an end record at `record_position` whose comment `old_comment`
// ends the file, to hold `comment` (at most 65,535 bytes) instead.
// `page_size` is the size of the pages of the page cache.
CommentPlan plan_comment(std::uint64_t record_position, std::string_view old_comment,
                         std::string_view comment, std::uint64_t page_size);

}  // namespace querno::pkzip
