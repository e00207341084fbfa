#include "tools/pkzip/comment_plan.h"

#include <algorithm>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {
namespace {

constexpr std::uint64_t kLengthFieldSize = 2;
constexpr std::string_view kNoLength("\0\0", 2);

std::string length_field(std::size_t length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF)};
}

std::uint64_t declared_length(std::string_view tail) {
  if (tail.size() < kLengthFieldSize) return 0;
  return static_cast<unsigned char>(tail[0]) | static_cast<unsigned char>(tail[1]) << 8;
}

// [begin, end) lies within one page.
bool within_page(std::uint64_t begin, std::uint64_t end, std::uint64_t page_size) {
  return end > begin && begin / page_size == (end - 1) / page_size;
}

PlanStep write_step(std::uint64_t offset, std::string bytes, const char* what) {
  return {PlanStep::Kind::kWrite, offset, std::move(bytes), what};
}

PlanStep truncate_step(std::uint64_t size, const char* what) {
  return {PlanStep::Kind::kTruncate, size, "", what};
}

// The part of `image` that differs from `tail`, or runs past it, as
// [first, last) offsets from the length field; the length field when
// nothing differs, so that the file is still written.
std::pair<std::size_t, std::size_t> changed_range(std::string_view tail, std::string_view image) {
  std::size_t first = 0;
  while (first < tail.size() && first < image.size() && tail[first] == image[first]) ++first;
  if (first == image.size()) return {0, kLengthFieldSize};
  std::size_t last = image.size();
  if (image.size() <= tail.size()) {
    while (last > first && tail[last - 1] == image[last - 1]) --last;
  }
  return {first, last};
}

// What the steps of steps_through_empty are called in messages.
struct StepNames {
  const char* clear;
  const char* shorten;
  const char* extend;
  const char* write;
};

constexpr StepNames kChangeNames = {"clear the old comment", "shorten the file", "extend the file",
                                    "write the comment"};
constexpr StepNames kRestoreNames = {"put the old comment back", "put the old comment back",
                                     "put the old comment back", "put the old comment back"};

// Steps 1 to 4 of comment_plan.h, to the length field `length` followed by
// `bytes` at `field`: steps 1 and 2 only when `clear` and `shorten` say so.
std::vector<PlanStep> steps_through_empty(std::uint64_t field, bool clear, bool shorten,
                                          std::string_view length, std::string_view bytes,
                                          std::uint64_t page_size, const StepNames& names) {
  std::vector<PlanStep> steps;
  const std::uint64_t bytes_start = field + kLengthFieldSize;
  if (clear) steps.push_back(write_step(field, std::string(kNoLength), names.clear));
  if (shorten) steps.push_back(truncate_step(bytes_start, names.shorten));
  if (!bytes.empty() && within_page(field, bytes_start + bytes.size(), page_size)) {
    steps.push_back(write_step(field, std::string(length) + std::string(bytes), names.write));
    return steps;
  }
  if (!bytes.empty()) steps.push_back(write_step(bytes_start, std::string(bytes), names.extend));
  if (length != kNoLength) steps.push_back(write_step(field, std::string(length), names.write));
  return steps;
}

}  // namespace

CommentPlan plan_comment(std::uint64_t record_position, std::string_view tail,
                         std::string_view comment, std::uint64_t page_size) {
  CommentPlan plan;
  const std::uint64_t field = record_position + kCommentLengthOffset;
  plan.started_clean = tail.size() == kLengthFieldSize + declared_length(tail);
  plan.new_end = field + kLengthFieldSize + comment.size();
  plan.image = length_field(comment.size()) + std::string(comment);
  const std::string& image = plan.image;
  if (plan.started_clean && image.size() >= tail.size()) {
    const auto [first, last] = changed_range(tail, image);
    if (within_page(field + first, field + last, page_size)) {
      plan.steps.push_back(
          write_step(field + first, image.substr(first, last - first), "write the comment"));
      return plan;
    }
  }
  plan.needs_record = true;
  plan.steps = steps_through_empty(
      field, tail.substr(0, kLengthFieldSize) != kNoLength, tail.size() > kLengthFieldSize,
      image.substr(0, kLengthFieldSize), comment, page_size, kChangeNames);
  return plan;
}

CommentPlan plan_restore(std::uint64_t record_position, std::string_view tail,
                         std::uint64_t page_size) {
  CommentPlan plan;
  const std::uint64_t field = record_position + kCommentLengthOffset;
  plan.needs_record = true;
  plan.new_end = field + tail.size();
  plan.image = tail;
  // Whatever the interrupted plan left, the old tail goes back as if it were
  // a comment of its own bytes after the old length field.
  const std::string_view bytes = tail.substr(std::min<std::size_t>(kLengthFieldSize, tail.size()));
  plan.steps = steps_through_empty(field, true, true, tail.substr(0, kLengthFieldSize), bytes,
                                   page_size, kRestoreNames);
  return plan;
}

bool forms_signature(std::string_view before_length, std::string_view comment) {
  const std::string bytes =
      std::string(before_length) + length_field(comment.size()) + std::string(comment);
  return bytes.find(std::string_view("PK\5\6", 4)) != std::string::npos;
}

}  // namespace querno::pkzip
