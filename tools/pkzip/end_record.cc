/*
 * Finds the record that closes a ZIP archive and checks that the central directory it describes is
 * really there. ArchiveEnd loads the tail of the source once, and the later steps ask it for bytes
 * by file offset. The search lists the end signatures from the end of the file backwards, then
 * tests each candidate through its ZIP64 records, if it has them, and its directory. Records whose
 * comment ends exactly at the end of the file come first; the others are tried only when none of
 * those decides the search. Problems travel as enum values, and a read error ends the search at
 * once.
 */
#include "tools/pkzip/end_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace querno::pkzip {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEndSignature[] = {'P', 'K', 5, 6};
constexpr std::uint8_t kLocatorSignature[] = {'P', 'K', 6, 7};
constexpr std::uint8_t kZip64Signature[] = {'P', 'K', 6, 6};
constexpr std::uint8_t kDirectorySignature[] = {'P', 'K', 1, 2};

constexpr std::uint64_t kLocatorSize = 20;
constexpr std::uint64_t kZip64FixedSize = 56;  // without an extensible data sector
// The size field of the ZIP64 record leaves out the 4-byte signature and the field's own 8 bytes,
// so a plain 56-byte record states 44.
constexpr std::uint64_t kZip64SizeFieldBase = 12;
// A directory header without its name, extra field and comment; it bounds how many entries a
// directory of a given size can hold.
constexpr std::uint64_t kDirectoryHeaderMinimum = 46;
constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// The bytes 34 12 (hex) give 0x1234. There is no bounds check, so the caller's view must cover
// offset + width, and width may be at most 8.
std::uint64_t little_endian(Bytes bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = value << 8 | bytes[offset + i - 1];
  return value;
}

// A view shorter than four bytes is simply no match.
bool has_signature(Bytes bytes, const std::uint8_t (&signature)[4]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0;
}

// What the end record, or the ZIP64 end record that stands in for it, says
// about the central directory.
struct Directory {
  // The fields are 64 bits wide so that the short fields of the end record and the long ones of
  // the ZIP64 record can be compared directly.
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t entries_here = 0;
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

Directory parse_end_record(Bytes record) {
  return {little_endian(record, 4, 2),  little_endian(record, 6, 2),  little_endian(record, 8, 2),
          little_endian(record, 10, 2), little_endian(record, 12, 4), little_endian(record, 16, 4)};
}

Directory parse_zip64_record(Bytes record) {
  return {little_endian(record, 16, 4), little_endian(record, 20, 4), little_endian(record, 24, 8),
          little_endian(record, 32, 8), little_endian(record, 40, 8), little_endian(record, 48, 8)};
}

// One field at its maximum is enough: the real value then has to come from a ZIP64 record.
bool saturated(const Directory& d) {
  return d.disk == kSaturated16 || d.directory_disk == kSaturated16 ||
         d.entries_here == kSaturated16 || d.entries == kSaturated16 || d.size == kSaturated32 ||
         d.offset == kSaturated32;
}

bool single_disk(const Directory& d) {
  return d.disk == 0 && d.directory_disk == 0 && d.entries_here == d.entries;
}

// Each field of the end record either says "see the ZIP64 record" or holds
// the ZIP64 record's value.
bool agrees(const Directory& end, const Directory& zip64) {
  // An end record with 0xFFFF entries agrees with any ZIP64 count, while one with 5 entries agrees
  // only with 5.
  auto same = [](std::uint64_t short_value, std::uint64_t sentinel, std::uint64_t long_value) {
    return short_value == sentinel || short_value == long_value;
  };
  return same(end.disk, kSaturated16, zip64.disk) &&
         same(end.directory_disk, kSaturated16, zip64.directory_disk) &&
         same(end.entries_here, kSaturated16, zip64.entries_here) &&
         same(end.entries, kSaturated16, zip64.entries) &&
         same(end.size, kSaturated32, zip64.size) && same(end.offset, kSaturated32, zip64.offset);
}

struct Verdict {
  EndRecordProblem problem = EndRecordProblem::kNone;
  EndRecord record;
};

Verdict fault(EndRecordProblem problem) { return {problem, {}}; }

// The ZIP64 end record must end where its locator begins. It is looked for
// right before the locator (any prefix), or where the locator says (an
// extensible data sector, no prefix).
std::optional<std::uint64_t> find_zip64_record(ArchiveEnd& tail, std::uint64_t locator_position,
                                               std::uint64_t recorded) {
  // The min() stops the subtraction from wrapping below zero. For a locator at 1000 the first try
  // is 944.
  std::uint64_t tries[] = {locator_position - std::min(locator_position, kZip64FixedSize),
                           recorded};
  for (std::uint64_t position : tries) {
    // The first test protects the subtraction in the second. Together they skip a position from
    // which 56 bytes would not fit before the locator, such as a wild recorded offset.
    if (locator_position < kZip64FixedSize || position > locator_position - kZip64FixedSize) {
      continue;
    }
    std::optional<Bytes> head = tail.fetch(position, kZip64SizeFieldBase);
    // The tail keeps the error, which is how read_zip64 tells a failed read from a record that is
    // not there.
    if (!head) return std::nullopt;
    if (!has_signature(*head, kZip64Signature)) continue;
    const std::uint64_t size = little_endian(*head, 4, 8);
    // Bounding the size first keeps a huge stated value from wrapping the sum into a match. With
    // the locator at 1000 and the record at 944, only a size of 44 fits: 944 + 12 + 44 = 1000.
    if (size <= locator_position && position + kZip64SizeFieldBase + size == locator_position &&
        size >= kZip64FixedSize - kZip64SizeFieldBase) {
      return position;
    }
  }
  return std::nullopt;
}

struct DirectoryEnd {
  EndRecordProblem problem = EndRecordProblem::kNone;
  Directory directory;
  std::uint64_t end = 0;          // where the central directory must end
  std::uint64_t zip64_shift = 0;  // actual minus recorded place of the ZIP64 record
  bool zip64 = false;
};

DirectoryEnd failed_end(EndRecordProblem problem) {
  DirectoryEnd result;
  result.problem = problem;
  return result;
}

// The ZIP64 records that the locator at `locator_position` leads to; they
// must agree with the end record's fields `end`. nullopt when no ZIP64 end
// record is there for it: then the bytes are no locator.
std::optional<DirectoryEnd> read_zip64(ArchiveEnd& tail, std::uint64_t locator_position,
                                       const Directory& end) {
  std::optional<Bytes> locator = tail.fetch(locator_position, kLocatorSize);
  if (!locator) return failed_end(EndRecordProblem::kReadFailed);
  const std::uint64_t recorded = little_endian(*locator, 8, 8);
  // The locator names the disk that holds the ZIP64 record and the total number of disks; a total
  // of 0 is accepted like 1.
  const bool several_disks =
      little_endian(*locator, 4, 4) != 0 || little_endian(*locator, 16, 4) > 1;
  std::optional<std::uint64_t> found = find_zip64_record(tail, locator_position, recorded);
  if (!found) {
    if (tail.error() != 0) return failed_end(EndRecordProblem::kReadFailed);
    return std::nullopt;
  }
  // Reported only now, because until a ZIP64 record is found the bytes may merely look like a
  // locator.
  if (several_disks) return failed_end(EndRecordProblem::kSeveralDisks);
  std::optional<Bytes> record = tail.fetch(*found, kZip64FixedSize);
  if (!record) return failed_end(EndRecordProblem::kReadFailed);
  const Directory zip64 = parse_zip64_record(*record);
  if (!agrees(end, zip64)) return failed_end(EndRecordProblem::kZip64Mismatch);
  // Data put before an archive can only move the record towards the end. This test also keeps the
  // subtraction below from wrapping.
  if (recorded > *found) return failed_end(EndRecordProblem::kZip64Misplaced);
  // The directory must end where the ZIP64 record begins. A record found at 10500 but recorded at
  // 10000 gives a shift of 500.
  return DirectoryEnd{EndRecordProblem::kNone, zip64, *found, *found - recorded, true};
}

// What says where the central directory ends: the end record at `position`
// with the fields `end`, or the ZIP64 records before it.
DirectoryEnd read_directory_end(ArchiveEnd& tail, std::uint64_t position, const Directory& end) {
  if (position >= kLocatorSize) {
    std::optional<Bytes> signature = tail.fetch(position - kLocatorSize, 4);
    if (!signature) return failed_end(EndRecordProblem::kReadFailed);
    if (has_signature(*signature, kLocatorSignature)) {
      // Without a ZIP64 record behind it, the signature is taken as chance bytes, for example from
      // the last directory entry, and the end record is judged by itself.
      if (std::optional<DirectoryEnd> zip64 = read_zip64(tail, position - kLocatorSize, end)) {
        return *zip64;
      }
    }
  }
  if (saturated(end)) return failed_end(EndRecordProblem::kZip64Missing);
  return {EndRecordProblem::kNone, end, position, 0, false};
}

// Checks that the central directory lies where the record says, and gives
// the record.
Verdict check_directory(ArchiveEnd& tail, std::uint64_t position, const DirectoryEnd& found) {
  const Directory& d = found.directory;
  if (!single_disk(d)) return fault(EndRecordProblem::kSeveralDisks);
  // The order matters: the size is checked before it is subtracted, and the offset check
  // guarantees that the shift below is not negative.
  if (d.size > found.end || d.offset > found.end - d.size) {
    return fault(EndRecordProblem::kNoDirectory);
  }
  const std::uint64_t start = found.end - d.size;
  // The length of any data in front of the archive. A directory of 300 bytes ending at 10500
  // starts at 10200; with a recorded offset of 9700 the shift is 500.
  const std::uint64_t shift = start - d.offset;
  // Data in front moves the directory and the ZIP64 record by the same amount, so two different
  // shifts contradict each other.
  if (found.zip64 && shift != found.zip64_shift) return fault(EndRecordProblem::kZip64Misplaced);
  // An empty directory has no header signature to confirm its place, so no shift is accepted for
  // it.
  if (d.entries == 0) {
    if (d.size != 0 || shift != 0) return fault(EndRecordProblem::kNoDirectory);
  } else {
    // Dividing avoids the overflow that multiplying a 64-bit entry count could cause. Passing also
    // means at least 46 bytes, so the signature fetched next lies inside the directory.
    if (d.entries > d.size / kDirectoryHeaderMinimum) return fault(EndRecordProblem::kNoDirectory);
    std::optional<Bytes> signature = tail.fetch(start, 4);
    if (!signature) return fault(EndRecordProblem::kReadFailed);
    if (!has_signature(*signature, kDirectorySignature)) {
      return fault(EndRecordProblem::kNoDirectory);
    }
  }
  // The comment length is 0 here; check_candidate fills it in.
  return {EndRecordProblem::kNone, {position, 0, shift, d.entries, found.zip64}};
}

// The verdict on the end-record signature at `position`.
Verdict check_candidate(ArchiveEnd& tail, std::uint64_t position) {
  std::optional<Bytes> bytes = tail.fetch(position, kEndRecordSize);
  if (!bytes) return fault(EndRecordProblem::kReadFailed);
  const Directory end = parse_end_record(*bytes);
  DirectoryEnd found = read_directory_end(tail, position, end);
  if (found.problem != EndRecordProblem::kNone) return fault(found.problem);
  Verdict verdict = check_directory(tail, position, found);
  // The view is still valid after the fetches in between: a candidate lies in the buffered tail,
  // which later fetches do not overwrite.
  verdict.record.comment_length =
      static_cast<std::uint16_t>(little_endian(*bytes, kCommentLengthOffset, 2));
  return verdict;
}

// Offsets of the end-record signatures in the tail, nearest the end first.
std::vector<std::uint64_t> signatures(ArchiveEnd& tail) {
  std::vector<std::uint64_t> found;
  const std::uint64_t size = tail.size();
  if (size < kEndRecordSize) return found;
  // The lowest offset searched. The constructor buffers more than this reach, so the fetch below
  // is served from memory.
  const std::uint64_t lowest = size > kEndRecordReach ? size - kEndRecordReach : 0;
  std::optional<Bytes> window = tail.fetch(lowest, size - lowest);
  // The comparison comes before the decrement, so the loop visits size - kEndRecordSize down to
  // lowest inclusive, and it ends properly when lowest is 0.
  for (std::uint64_t at = size - kEndRecordSize + 1; at-- > lowest;) {
    if (has_signature(window->subspan(at - lowest), kEndSignature)) found.push_back(at);
  }
  return found;
}

// Where the comment would end according to the record. The position must come from signatures(),
// which leaves room for a whole record; the fetch result is used unchecked.
std::uint64_t stated_end(ArchiveEnd& tail, std::uint64_t position) {
  Bytes length = *tail.fetch(position + kCommentLengthOffset, 2);
  return position + kEndRecordSize + little_endian(length, 0, 2);
}

EndRecordSearch result_of(const ArchiveEnd& tail, EndRecordProblem problem,
                          const EndRecord& record) {
  EndRecordSearch search;
  search.problem = problem;
  search.record = record;
  search.archive_size = tail.size();
  if (problem == EndRecordProblem::kReadFailed) search.error = tail.error();
  return search;
}

// Both members stay empty when no record reaches the end of the file.
struct Anchored {
  std::optional<EndRecordSearch> decided;  // the record, kAmbiguous or kReadFailed
  std::optional<EndRecordProblem> fault;   // of the nearest record that does not qualify
};

// Among the records that reach the end of the file: the one that qualifies,
// kAmbiguous when several do, or the fault of the nearest.
Anchored search_anchored(ArchiveEnd& tail, const std::vector<std::uint64_t>& found) {
  Anchored result;
  std::optional<EndRecord> chosen;
  for (std::uint64_t position : found) {
    if (stated_end(tail, position) != tail.size()) continue;
    Verdict verdict = check_candidate(tail, position);
    if (verdict.problem == EndRecordProblem::kReadFailed) {
      result.decided = result_of(tail, verdict.problem, {});
      return result;
    }
    if (verdict.problem != EndRecordProblem::kNone) {
      // The list runs from the end backwards, so the first fault kept is that of the nearest
      // record.
      if (!result.fault) result.fault = verdict.problem;
      continue;
    }
    // The search goes on after a match because a comment can itself contain an end record. An
    // outer record with a 22-byte comment and an inner one with an empty comment can both end at
    // the last byte.
    if (chosen) {
      result.decided = result_of(tail, EndRecordProblem::kAmbiguous, {});
      return result;
    }
    chosen = verdict.record;
  }
  if (chosen) result.decided = result_of(tail, EndRecordProblem::kNone, *chosen);
  return result;
}

// The nearest sound record that does not reach the end of the file.
std::optional<EndRecordSearch> search_misplaced(ArchiveEnd& tail,
                                                const std::vector<std::uint64_t>& found) {
  for (std::uint64_t position : found) {
    const std::uint64_t end = stated_end(tail, position);
    if (end == tail.size()) continue;
    Verdict verdict = check_candidate(tail, position);
    if (verdict.problem == EndRecordProblem::kReadFailed) {
      return result_of(tail, verdict.problem, {});
    }
    // Faults are dropped here; find_end_record falls back to the one from search_anchored.
    if (verdict.problem != EndRecordProblem::kNone) continue;
    return result_of(
        tail,
        end < tail.size() ? EndRecordProblem::kDataAfterEnd : EndRecordProblem::kCommentPastEnd,
        verdict.record);
  }
  return std::nullopt;
}

}  // namespace

ArchiveEnd::ArchiveEnd(ByteSource& source) : source_(source) {
  const std::uint64_t size = source.size();
  // Even the farthest candidate then has its locator and a plain ZIP64 record in the buffer. A
  // smaller file is read whole.
  const std::uint64_t wanted = kEndRecordReach + kLocatorSize + kZip64FixedSize;
  start_ = size > wanted ? size - wanted : 0;
  bytes_.resize(size - start_);
  // A constructor cannot return the error, so find_end_record checks it before anything else.
  error_ = source.read(start_, bytes_);
}

// A view into the tail lasts as long as the buffer, but one from before it lies in extra_ and is
// valid only until the next such fetch. A failure sets the error, and a later success does not
// clear it.
std::optional<std::span<const std::uint8_t>> ArchiveEnd::fetch(std::uint64_t offset,
                                                               std::uint64_t length) {
  // Written as a subtraction after the length check, so that offset + length cannot overflow.
  if (length > size() || offset > size() - length) {
    error_ = EINVAL;
    return std::nullopt;
  }
  if (offset >= start_) return Bytes(bytes_).subspan(offset - start_, length);
  extra_.resize(length);
  const int error = source_.read(offset, extra_);
  if (error == 0) return Bytes(extra_);
  error_ = error;
  return std::nullopt;
}

EndRecordSearch find_end_record(ByteSource& archive) {
  ArchiveEnd tail(archive);
  return find_end_record(tail);
}

EndRecordSearch find_end_record(ArchiveEnd& tail) {
  if (tail.error() != 0) return result_of(tail, EndRecordProblem::kReadFailed, {});
  const std::vector<std::uint64_t> found = signatures(tail);
  Anchored anchored = search_anchored(tail, found);
  if (anchored.decided) return *anchored.decided;
  std::optional<EndRecordSearch> misplaced = search_misplaced(tail, found);
  if (misplaced) return *misplaced;
  // The fault of a record that does reach the end is reported only when no sound misplaced record
  // exists; with neither, the file is not a ZIP archive.
  return result_of(tail, anchored.fault.value_or(EndRecordProblem::kNotZip), {});
}

std::string describe_problem(const EndRecordSearch& search) {
  const std::uint64_t stated = search.record.end();
  switch (search.problem) {
    case EndRecordProblem::kNone:
      return "no problem";
    case EndRecordProblem::kNotZip:
      return "no end of central directory record found at its end: not a ZIP archive, or one "
             "whose end was cut off (truncated)";
    case EndRecordProblem::kAmbiguous:
      return "more than one end of central directory record fits; the archive is ambiguous";
    case EndRecordProblem::kSeveralDisks:
      return "the archive is split over several disks";
    case EndRecordProblem::kNoDirectory:
      return "the central directory is not where the end record says (damaged or truncated)";
    case EndRecordProblem::kZip64Missing:
      return "the ZIP64 end records are missing (damaged or truncated)";
    case EndRecordProblem::kZip64Misplaced:
      return "the ZIP64 end record is not where its locator says (damaged or truncated)";
    case EndRecordProblem::kZip64Mismatch:
      return "the ZIP64 end record disagrees with the end record";
    case EndRecordProblem::kDataAfterEnd:
      // search_misplaced picks this problem only when the stated end is below the file size, and
      // the next one only when it is above, so each subtracts the smaller number.
      return std::to_string(search.archive_size - stated) +
             " bytes of unknown data follow the archive comment";
    case EndRecordProblem::kCommentPastEnd:
      return "the archive comment runs " + std::to_string(stated - search.archive_size) +
             " bytes past the end of the file (truncated)";
    case EndRecordProblem::kReadFailed:
      return std::string("cannot read the archive: ") + std::strerror(search.error);
  }
  return "unknown problem";
}

// All or nothing: a range that runs past the end gives EINVAL and leaves `out` untouched. An empty
// read exactly at the end succeeds.
int MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return EINVAL;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return 0;
}

}  // namespace querno::pkzip
