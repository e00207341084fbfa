#include "tools/pkzip/change_record.h"

#include "tools/pkzip/end_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace querno::pkzip {
namespace {

constexpr std::string_view kHeading = "pkzip unfinished change";
constexpr std::string_view kChecksumLabel = "checksum ";
constexpr std::string_view kStateLabel = "after a failed step ";
constexpr std::size_t kLengthFieldSize = 2;

// FNV-1a, 64 bits: enough to tell bytes that the change wrote from others,
// and a record cut short or damaged from a whole one.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

// `text` and the line that closes it: its checksum.
std::string with_checksum(std::string text) {
  return text + std::string(kChecksumLabel) + hex(checksum(text)) + "\n";
}

std::uint64_t declared_length(std::string_view tail) {
  if (tail.size() < kLengthFieldSize) return 0;
  return static_cast<unsigned char>(tail[0]) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(tail[1])) << 8;
}

std::string_view after_length_field(std::string_view tail) {
  return tail.substr(std::min(kLengthFieldSize, tail.size()));
}

// The pieces of `size` bytes that start at file offset `start`, cut at each
// boundary of pages of `page_size`: the first piece's length, then whole
// pages, then what is left.
std::size_t first_piece(std::uint64_t start, std::uint64_t page_size) {
  return static_cast<std::size_t>(page_size - start % page_size);
}

// "LABEL SIZE SUM SUM ...": the size of `bytes`, which start at file offset
// `start`, and the checksum of each of their pieces.
std::string bytes_line(std::string_view label, std::string_view bytes, std::uint64_t start,
                       std::uint64_t page_size) {
  std::string line = std::string(label) + std::to_string(bytes.size());
  for (std::size_t at = 0, piece = first_piece(start, page_size); at < bytes.size();
       at += piece, piece = static_cast<std::size_t>(page_size)) {
    line += " " + hex(checksum(bytes.substr(at, piece)));
  }
  return line + "\n";
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t blank = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, blank));
    line.remove_prefix(std::min(blank + 1, line.size()));
  }
  return words;
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || rest != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The bytes of a bytes_line: their size and the checksums of their pieces.
struct RecordedBytes {
  std::uint64_t size = 0;
  std::vector<std::string_view> sums;
};

// What the lines of a record say.
struct RecordedChange {
  std::uint64_t position = 0;
  std::uint64_t page_size = 0;
  std::uint64_t old_length = 0;
  RecordedBytes old_bytes;  // what followed the length field before the change
  RecordedBytes comment;
  // After a failed step: the length field then, and the checksum and size
  // of the bytes after it.
  std::optional<std::uint64_t> state_length;
  std::uint64_t state_size = 0;
  std::string_view state_sum;
};

// The lines of `contents` up to each checksum line that closes them
// correctly, without the checksum lines: the record's own, then the one
// added after a failed step, if any. A part that no correct checksum closes
// is left out.
std::vector<std::vector<std::string_view>> checked_parts(std::string_view contents) {
  std::vector<std::vector<std::string_view>> parts(1);
  for (std::size_t at = 0; at < contents.size();) {
    const std::size_t end = contents.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = contents.substr(at, end - at);
    if (line.starts_with(kChecksumLabel)) {
      if (line.substr(kChecksumLabel.size()) != hex(checksum(contents.substr(0, at)))) break;
      parts.emplace_back();
    } else {
      parts.back().push_back(line);
    }
    at = end + 1;
  }
  parts.pop_back();  // the lines after the last checksum
  return parts;
}

std::optional<RecordedBytes> bytes_of(const std::vector<std::string_view>& words,
                                      std::string_view label) {
  if (words.empty() || words.front() != label) return std::nullopt;
  const std::optional<std::uint64_t> size = words.size() > 1 ? number(words[1]) : std::nullopt;
  if (!size) return std::nullopt;
  return RecordedBytes{*size, {words.begin() + 2, words.end()}};
}

std::optional<std::uint64_t> field_of(std::string_view line, std::string_view label) {
  if (!line.starts_with(label)) return std::nullopt;
  return number(line.substr(label.size()));
}

std::optional<RecordedChange> parse(std::string_view contents) {
  const std::vector<std::vector<std::string_view>> parts = checked_parts(contents);
  if (parts.empty() || parts[0].size() != 6 || parts[0][0] != kHeading) return std::nullopt;
  const std::vector<std::string_view>& lines = parts[0];
  const std::optional<std::uint64_t> position = field_of(lines[1], "position ");
  const std::optional<std::uint64_t> page_size = field_of(lines[2], "page ");
  const std::optional<std::uint64_t> old_length = field_of(lines[3], "old-length ");
  std::optional<RecordedBytes> old_bytes = bytes_of(words_of(lines[4]), "old-bytes");
  std::optional<RecordedBytes> comment = bytes_of(words_of(lines[5]), "new-comment");
  if (!position || !page_size || *page_size == 0 || !old_length || !old_bytes || !comment) {
    return std::nullopt;
  }
  RecordedChange change{*position,           *page_size,   *old_length, std::move(*old_bytes),
                        std::move(*comment), std::nullopt, 0,           ""};
  if (parts.size() > 1 && parts[1].size() == 1 && parts[1][0].starts_with(kStateLabel)) {
    const std::vector<std::string_view> words = words_of(parts[1][0].substr(kStateLabel.size()));
    const std::optional<std::uint64_t> length = words.size() == 3 ? number(words[0]) : std::nullopt;
    const std::optional<std::uint64_t> size = words.size() == 3 ? number(words[1]) : std::nullopt;
    if (length && size) {
      change.state_length = length;
      change.state_size = *size;
      change.state_sum = words[2];
    }
  }
  return change;
}

// True when `bytes`, written at file offset `start`, can be what a write of
// `recorded` left: all of it, or its pieces up to a page boundary, each with
// its checksum.
bool may_be_written(const RecordedBytes& recorded, std::string_view bytes, std::uint64_t start,
                    std::uint64_t page_size) {
  if (bytes.size() > recorded.size) return false;
  if (bytes.size() < recorded.size && (start + bytes.size()) % page_size != 0) return false;
  std::size_t at = 0;
  std::size_t index = 0;
  for (std::size_t piece = first_piece(start, page_size); at < bytes.size();
       at += piece, piece = static_cast<std::size_t>(page_size), ++index) {
    if (index >= recorded.sums.size() ||
        recorded.sums[index] != hex(checksum(bytes.substr(at, piece)))) {
      return false;
    }
  }
  return true;
}

// Byte `index` of the length field that holds `length`.
unsigned length_byte(std::uint64_t length, std::size_t index) {
  return length >> (8 * index) & 0xFF;
}

// True when each byte of the length field at the start of `tail` is 0 or
// that of one of `lengths`.
bool length_field_of(std::string_view tail, std::initializer_list<std::uint64_t> lengths) {
  for (std::size_t i = 0; i < kLengthFieldSize; ++i) {
    const unsigned byte = static_cast<unsigned char>(tail[i]);
    bool known = byte == 0;
    for (std::uint64_t length : lengths) known = known || byte == length_byte(length, i);
    if (!known) return false;
  }
  return true;
}

}  // namespace

std::string change_record_name(std::uint64_t device, std::uint64_t inode,
                               std::uint64_t record_position) {
  return ".pkzip-unfinished-" + std::to_string(device) + "-" + std::to_string(inode) + "-" +
         std::to_string(record_position);
}

std::string change_record_contents(const CommentChange& change) {
  const std::uint64_t start = change.record_position + kCommentLengthOffset + kLengthFieldSize;
  return with_checksum(
      std::string(kHeading) + "\nposition " + std::to_string(change.record_position) + "\npage " +
      std::to_string(change.page_size) + "\nold-length " +
      std::to_string(declared_length(change.old_tail)) + "\n" +
      bytes_line("old-bytes ", after_length_field(change.old_tail), start, change.page_size) +
      bytes_line("new-comment ", change.comment, start, change.page_size));
}

std::string change_record_state(std::string_view contents, std::string_view tail) {
  const std::string_view after = after_length_field(tail);
  return with_checksum(std::string(contents) + std::string(kStateLabel) +
                       std::to_string(declared_length(tail)) + " " + std::to_string(after.size()) +
                       " " + hex(checksum(after)) + "\n")
      .substr(contents.size());
}

bool record_vouches_for(std::string_view contents, std::uint64_t record_position,
                        std::string_view tail) {
  const std::optional<RecordedChange> change = parse(contents);
  if (!change || change->position != record_position || tail.size() < kLengthFieldSize) {
    return false;
  }
  const std::string_view after = after_length_field(tail);
  const std::uint64_t start = record_position + kCommentLengthOffset + kLengthFieldSize;
  if (length_field_of(tail, {change->old_length, change->comment.size}) &&
      (may_be_written(change->old_bytes, after, start, change->page_size) ||
       may_be_written(change->comment, after, start, change->page_size))) {
    return true;
  }
  return change->state_length && length_field_of(tail, {*change->state_length}) &&
         after.size() == change->state_size && hex(checksum(after)) == change->state_sum;
}

}  // namespace querno::pkzip
