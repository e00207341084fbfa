#include "tools/pkzip/change_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace querno::pkzip {
namespace {

constexpr std::string_view kHeading = "pkzip unfinished change\n";
constexpr std::string_view kChecksumLabel = "checksum ";
constexpr std::size_t kLengthFieldSize = 2;

// FNV-1a, 64 bits: enough to tell a record cut short or damaged from a
// whole one.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3;
  }
  return hash;
}

std::string checksum_line(std::string_view body) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(checksum(body)));
  return std::string(kChecksumLabel) + digits + "\n";
}

std::uint64_t declared_length(std::string_view tail) {
  if (tail.size() < kLengthFieldSize) return 0;
  return static_cast<unsigned char>(tail[0]) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(tail[1])) << 8;
}

std::string_view after_length_field(std::string_view tail) {
  return tail.substr(std::min(kLengthFieldSize, tail.size()));
}

std::string field(std::string_view label, std::uint64_t value) {
  return std::string(label) + std::to_string(value) + "\n";
}

// The number of the line "LABEL NUMBER" at the start of `text`, which then
// starts after it.
std::optional<std::uint64_t> take_field(std::string_view& text, std::string_view label) {
  if (!text.starts_with(label)) return std::nullopt;
  text.remove_prefix(label.size());
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + end, value);
  if (error != std::errc() || rest != text.data() + end) return std::nullopt;
  text.remove_prefix(end + 1);
  return value;
}

struct RecordedChange {
  std::uint64_t position = 0;
  std::uint64_t old_length = 0;
  std::uint64_t new_length = 0;
  std::string_view old_bytes;  // what followed the length field before the change
  std::string_view comment;
};

std::optional<RecordedChange> parse(std::string_view contents) {
  const std::size_t trailer = contents.rfind(kChecksumLabel);
  if (trailer == std::string_view::npos) return std::nullopt;
  std::string_view body = contents.substr(0, trailer);
  if (contents.substr(trailer) != checksum_line(body) || !body.starts_with(kHeading)) {
    return std::nullopt;
  }
  body.remove_prefix(kHeading.size());
  const std::optional<std::uint64_t> position = take_field(body, "position ");
  const std::optional<std::uint64_t> old_length = take_field(body, "old-length ");
  const std::optional<std::uint64_t> old_size = take_field(body, "old-bytes ");
  const std::optional<std::uint64_t> new_length = take_field(body, "new-length ");
  if (!position || !old_length || !old_size || !new_length) return std::nullopt;
  if (*old_size > body.size() || body.size() - *old_size != *new_length) return std::nullopt;
  return RecordedChange{*position, *old_length, *new_length, body.substr(0, *old_size),
                        body.substr(*old_size)};
}

// Byte `index` of the length field that holds `length`.
unsigned length_byte(std::uint64_t length, int index) { return length >> (8 * index) & 0xFF; }

}  // namespace

std::string change_record_name(std::uint64_t device, std::uint64_t inode,
                               std::uint64_t record_position) {
  return ".pkzip-unfinished-" + std::to_string(device) + "-" + std::to_string(inode) + "-" +
         std::to_string(record_position);
}

std::string change_record_contents(const CommentChange& change) {
  const std::string_view old_bytes = after_length_field(change.old_tail);
  std::string body = std::string(kHeading) + field("position ", change.record_position) +
                     field("old-length ", declared_length(change.old_tail)) +
                     field("old-bytes ", old_bytes.size()) +
                     field("new-length ", change.comment.size());
  body += old_bytes;
  body += change.comment;
  return body + checksum_line(body);
}

bool record_vouches_for(std::string_view contents, std::uint64_t record_position,
                        std::string_view tail) {
  const std::optional<RecordedChange> change = parse(contents);
  if (!change || change->position != record_position || tail.size() < kLengthFieldSize) {
    return false;
  }
  for (int i = 0; i < static_cast<int>(kLengthFieldSize); ++i) {
    const unsigned byte = static_cast<unsigned char>(tail[i]);
    if (byte != 0 && byte != length_byte(change->old_length, i) &&
        byte != length_byte(change->new_length, i)) {
      return false;
    }
  }
  const std::string_view after = after_length_field(tail);
  return change->old_bytes.starts_with(after) || change->comment.starts_with(after);
}

}  // namespace querno::pkzip
