/*
 * Computes, without touching a file, the bytes and ordered steps that replace an archive comment.
 * plan_comment builds one image of the new tail and divides it at a single offset: what lies
 * beyond is written first, the rest second. Write steps hold only ranges, which bytes() resolves
 * against the image.
 */
#include "tools/pkzip/comment_plan.h"

#include <algorithm>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {

std::string_view CommentPlan::bytes(const ByteRange& range) const {
  // A range starting before image_offset would wrap this unsigned subtraction.
  return std::string_view(image).substr(range.offset - image_offset, range.length);
}

namespace {

bool holds_signature(std::string_view comment) {
  return comment.find(std::string_view("PK\5\6", 4)) != std::string_view::npos;
}

}  // namespace

CommentPlan plan_comment(std::uint64_t record_position, std::string_view old_comment,
                         std::string_view comment, std::uint64_t page_size) {
  CommentPlan plan;
  plan.image_offset = record_position + kCommentLengthOffset;
  plan.old_end = record_position + kEndRecordSize + old_comment.size();
  plan.new_end = record_position + kEndRecordSize + comment.size();
  plan.image.push_back(static_cast<char>(comment.size() & 0xFF));
  // Low byte first: a length of 300 becomes 0x2C, 0x01.
  plan.image.push_back(static_cast<char>(comment.size() >> 8));
  plan.image.append(comment);
  plan.image.resize(std::max(plan.old_end, plan.new_end) - plan.image_offset, '\0');

  // Bytes from `hidden_from` on lie after the live comment and after the
  // length field's page: readers do not see them before the switch.
  const std::uint64_t page_end = (plan.image_offset / page_size + 1) * page_size;
  const std::uint64_t image_end = plan.image_offset + plan.image.size();
  // With 4096-byte pages, a record at 4000 and comments of 14 then 60,000 bytes, old_end is 4036
  // and page_end 4096: the extend step covers 4096 to 64022, the switch 4020 to 4096.
  const std::uint64_t hidden_from = holds_signature(old_comment) || holds_signature(comment)
                                        ? image_end
                                        : std::max(plan.old_end, page_end);
  if (plan.new_end > hidden_from) {
    plan.steps.push_back({PlanStep::Kind::kWrite,
                          {hidden_from, plan.new_end - hidden_from},
                          0,
                          "extend the file",
                          false});
  }
  // hidden_from can exceed image_end when the tail ends within the page, hence the clamp.
  const ByteRange switch_range{plan.image_offset,
                               std::min(hidden_from, image_end) - plan.image_offset};
  plan.steps.push_back({PlanStep::Kind::kWrite, switch_range, 0, "write the comment", true});
  if (plan.new_end < plan.old_end) {
    plan.steps.push_back({PlanStep::Kind::kTruncate, {}, plan.new_end, "shorten the file", true});
  }
  plan.atomic_switch = plan.image_offset + switch_range.length <= page_end;
  return plan;
}

}  // namespace querno::pkzip
