// Finding the end-of-central-directory record of a ZIP archive the way a
// careful reader does: from the archive's last 65,557 bytes and the few
// records they point at, never by walking the central directory. Only a record
// that leaves no doubt is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace querno::pkzip {

// The fixed part of the end record, without its comment.
inline constexpr std::uint64_t kEndRecordSize = 22;
// Offset of the comment-length field inside the end record.
inline constexpr std::uint64_t kCommentLengthOffset = 20;
inline constexpr std::uint64_t kMaxCommentLength = 65535;
// How far before the end of an archive its end record can start.
inline constexpr std::uint64_t kEndRecordReach = kEndRecordSize + kMaxCommentLength;

// Random access to the bytes of an archive.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`; the range lies inside the
  // archive. 0, or the errno of a failed read.
  virtual int read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

enum class EndRecordProblem {
  kNone,
  kNotZip,          // no end record in the archive's tail
  kAmbiguous,       // more than one record fits the archive
  kSeveralDisks,    // the archive is split over several disks
  kNoDirectory,     // the record's size and offset lead to no central directory
  kZip64Missing,    // the record needs ZIP64 records that are not there
  kZip64Misplaced,  // the ZIP64 end record is not where its locator says
  kZip64Mismatch,   // the ZIP64 end record disagrees with the record
  kDataAfterEnd,    // a sound record, followed by bytes that belong to nothing
  kCommentPastEnd,  // a sound record whose comment runs past the end of the file
  kReadFailed,      // the archive could not be read; see `error`
};

struct EndRecord {
  std::uint64_t position = 0;  // offset of the record's signature
  std::uint16_t comment_length = 0;
  // Bytes before the archive proper that its offsets leave out (an
  // unadjusted self-extracting stub).
  std::uint64_t prefix_length = 0;
  std::uint64_t entries = 0;
  bool zip64 = false;
  // Offset just after the record's comment.
  std::uint64_t end() const { return position + kEndRecordSize + comment_length; }
};

struct EndRecordSearch {
  EndRecordProblem problem = EndRecordProblem::kNone;
  // The record found; with kDataAfterEnd and kCommentPastEnd, the sound
  // record that does not reach the end of the file.
  EndRecord record;
  std::uint64_t archive_size = 0;
  int error = 0;  // the errno, with kReadFailed
};

// The last bytes of an archive, read at once: the end record, the records
// before it that it points at, and its comment, which is all that the search
// for the end record and a change of the comment look at.
class ArchiveEnd {
 public:
  // Reads the bytes of `source` that may hold the end record and the ZIP64
  // records before it; error() tells whether the read failed.
  explicit ArchiveEnd(ByteSource& source);
  ArchiveEnd(const ArchiveEnd&) = delete;
  ArchiveEnd& operator=(const ArchiveEnd&) = delete;

  // The errno of the first read or of the last fetch that failed; 0 if none.
  int error() const { return error_; }
  std::uint64_t size() const { return source_.size(); }

  // The bytes at [offset, offset + length) of the archive, read from the
  // source only when they begin before the bytes read at once; nullopt when
  // they lie outside the archive (EINVAL) or cannot be read, with error()
  // saying why. Valid until the next fetch.
  std::optional<std::span<const std::uint8_t>> fetch(std::uint64_t offset, std::uint64_t length);

 private:
  ByteSource& source_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> extra_;
  int error_ = 0;
};

// Finds the end record of `archive`: the signature nearest the end whose
// record is consistent and whose comment ends exactly at the end of the file.
// Consistent means: a single disk; the central directory's size and offset
// lead to a central-directory signature (after allowing for a
// self-extracting prefix); a ZIP64 locator and end record wherever the record
// says so, agreeing with it; an empty archive with no prefix. A locator
// signature before the record counts only when a ZIP64 end record ends right
// before it or where it says, with its signature and a size that reaches the
// locator: other bytes that happen to look like one (the end of the last
// entry's name) leave an ordinary archive. When two such
// records exist (a crafted comment), the search refuses with kAmbiguous.
// Otherwise the problem says why no record qualifies: a sound record with
// bytes after it or a comment cut short, else the fault of the nearest
// record that reaches the end, else kNotZip.
EndRecordSearch find_end_record(ByteSource& archive);
// The same over the bytes of an archive already read.
EndRecordSearch find_end_record(ArchiveEnd& tail);

// A sentence for an error message: why the archive cannot be read with
// certainty. Not for kNone.
std::string describe_problem(const EndRecordSearch& search);

// A ByteSource over bytes in memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  int read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace querno::pkzip
