/*
 * Builds ZIP archives byte by byte, damages some of them, and checks what find_end_record() makes
 * of each. build() turns a Layout into bytes and notes where each record landed, so that a change
 * can overwrite single fields. The table from cases() pairs such recipes with the expected
 * verdict, and CraftedTails runs each one from memory. Two further tests use CountingSource, to
 * bound what is read from a huge archive and to make a read fail.
 */
#include "tools/pkzip/end_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace querno::pkzip {
namespace {

// Lowest byte first, as ZIP stores its numbers: le(0x1234, 2) gives 0x34, 0x12. Bits above `width`
// bytes are dropped silently; 8 is the largest width the shift allows.
std::string le(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return bytes;
}

// Overwrites exactly `width` bytes, so the archive keeps its length and the offsets noted in Built
// stay true after a change.
void put(std::string& bytes, std::uint64_t at, std::uint64_t value, int width) {
  bytes.replace(at, width, le(value, width));
}

struct Layout {
  std::string prefix;                  // a self-extracting stub
  bool offsets_include_prefix = true;  // the stub was accounted for ("zip -A")
  std::uint64_t unseen_prefix = 0;     // bytes before `prefix` that only a source adds
  int entries = 2;
  bool zip64 = false;            // ZIP64 records, and the end record's fields saturated
  std::string zip64_extensible;  // an extensible data sector in the ZIP64 record
  std::string comment;
  std::string after;  // bytes after the comment
};

// A crafted archive: entries of filler, a central directory of minimal
// headers, the end records, the comment.
struct Built {
  std::string bytes;
  std::uint64_t directory = 0;
  std::uint64_t zip64_record = 0;
  std::uint64_t locator = 0;
  std::uint64_t end_record = 0;
};

// Notes s.size() just before it appends each record, which is that record's offset. In the default
// layout two 64-byte entries put the directory at 128, two 46-byte headers make it 92 bytes long,
// and the end record starts at 220.
Built build(const Layout& layout) {
  Built b;
  std::string& s = b.bytes;
  s = layout.prefix;
  const std::uint64_t unrecorded = layout.offsets_include_prefix ? 0 : layout.prefix.size();
  // Turns a position in `bytes` into the offset the archive writes down. With a 3,000-byte stub
  // left out of the offsets, a directory at 3,128 is recorded as 128.
  auto recorded = [&](std::uint64_t at) { return at - unrecorded + layout.unseen_prefix; };
  for (int i = 0; i < layout.entries; ++i) s += std::string("PK\3\4", 4) + std::string(60, 'x');
  b.directory = s.size();
  for (int i = 0; i < layout.entries; ++i) s += std::string("PK\1\2", 4) + std::string(42, '\0');
  const std::uint64_t size = s.size() - b.directory;
  const std::uint64_t count = static_cast<std::uint64_t>(layout.entries);
  if (layout.zip64) {
    b.zip64_record = s.size();
    // The size field leaves out the signature and itself: the 56 fixed bytes less 12 make 44, plus
    // the extensible data.
    s += std::string("PK\6\6", 4) + le(44 + layout.zip64_extensible.size(), 8) + le(45, 2) +
         le(45, 2) + le(0, 4) + le(0, 4) + le(count, 8) + le(count, 8) + le(size, 8) +
         le(recorded(b.directory), 8) + layout.zip64_extensible;
    b.locator = s.size();
    s += std::string("PK\6\7", 4) + le(0, 4) + le(recorded(b.zip64_record), 8) + le(1, 4);
  }
  b.end_record = s.size();
  s += std::string("PK\5\6", 4) + le(0, 2) + le(0, 2) + le(layout.zip64 ? 0xFFFF : count, 2) +
       le(layout.zip64 ? 0xFFFF : count, 2) + le(layout.zip64 ? 0xFFFFFFFF : size, 4) +
       le(layout.zip64 ? 0xFFFFFFFF : recorded(b.directory), 4) + le(layout.comment.size(), 2) +
       layout.comment + layout.after;
  return b;
}

EndRecordSearch search(const std::string& bytes) {
  MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return find_end_record(source);
}

// The bytes of a record that copies the real one at `real` but sits at
// `at`, with no comment, pointing at the same central directory.
std::string consistent_fake(const Built& b, std::uint64_t at) {
  std::string fake = b.bytes.substr(b.end_record, kEndRecordSize);
  // The directory has to end where the fake begins, so its size is stretched over the real end
  // record and part of the comment; offset and entry counts stay as copied.
  put(fake, 12, at - b.directory, 4);
  put(fake, 20, 0, 2);
  return fake;
}

struct Case {
  const char* name;
  std::function<std::string()> bytes;
  EndRecordProblem problem;
  // For kNone: where the record lies, and what it says.
  std::function<std::uint64_t(const std::string&)> position = nullptr;
  std::uint64_t comment_length = 0;
  std::uint64_t prefix_length = 0;
  bool zip64 = false;
  const char* message = "";  // a part of describe_problem's sentence
};

// The lambda copies the layout and the change and builds afresh at each call, so no row sees
// another row's change.
std::function<std::string()> built(Layout layout, std::function<void(Built&)> change = nullptr) {
  return [=] {
    Built b = build(layout);
    if (change) change(b);
    return b.bytes;
  };
}

// Ignores the bytes passed in and rebuilds the unchanged archive. The position holds because the
// rows' changes overwrite in place; built() must get the same layout.
std::function<std::uint64_t(const std::string&)> record_of(Layout layout) {
  return [=](const std::string&) { return build(layout).end_record; };
}

Layout with_comment(std::string comment) {
  Layout layout;
  layout.comment = std::move(comment);
  return layout;
}

Layout sfx(bool adjusted, bool zip64) {
  Layout layout;
  layout.prefix = std::string(3000, '\x7F');
  layout.offsets_include_prefix = adjusted;
  layout.zip64 = zip64;
  return layout;
}

Layout zip64() {
  Layout layout;
  layout.zip64 = true;
  return layout;
}

const std::string kSignature("PK\5\6", 4);

// The rows patch fields by their distance from a record's start. End record: disk numbers at 4 and
// 6, entries on this disk at 8 and in all at 10, directory size at 12 and offset at 16, comment
// length at 20. Locator: disk at 4, offset of the ZIP64 record at 8, number of disks at 16.
std::vector<Case> cases() {
  Layout empty;
  empty.entries = 0;
  Layout empty_sfx = empty;
  empty_sfx.prefix = "stub";
  empty_sfx.offsets_include_prefix = false;
  Layout extensible = zip64();
  extensible.zip64_extensible = std::string(8, 'e');
  // Enough text follows the signature for a whole 22-byte record, but the bytes in the place of
  // its comment length are "or", 0x726F or 29,295, and only 6 bytes are left, so that record does
  // not end with the file.
  const Layout signature_inside = with_comment("see " + kSignature + " and then some more text");
  const Layout signature_last = with_comment("ends in " + kSignature);
  // The last 22 bytes form a complete record with every field 0 that ends exactly with the file.
  // It describes an empty archive at offset 0 yet stands after other bytes, and an empty archive
  // may have no prefix, so the real record wins.
  const Layout fake_empty_last = with_comment("x" + kSignature + std::string(18, '\0'));
  Layout longest = with_comment(std::string(kMaxCommentLength, 'c'));
  Layout out_of_reach = longest;
  // This byte puts the record 65,558 bytes before the end, one more than kEndRecordReach, so a
  // sound record goes unseen.
  out_of_reach.after = "!";
  // The default offsets explain the directory rows. A size of 93 leads back from the end record at
  // 220 to 127, a filler byte before the signature at 128. An offset of 129 would need a prefix of
  // -1 bytes. A ZIP64 directory size of 200 leads from 220 to 20, inside the first entry.
  return {
      {"plain", built({}), EndRecordProblem::kNone, record_of({})},
      {"comment", built(with_comment("hello")), EndRecordProblem::kNone,
       record_of(with_comment("hello")), 5},
      {"signature inside the comment", built(signature_inside), EndRecordProblem::kNone,
       record_of(signature_inside), signature_inside.comment.size()},
      {"signature ends the comment", built(signature_last), EndRecordProblem::kNone,
       record_of(signature_last), signature_last.comment.size()},
      {"empty record that fits nothing ends the comment", built(fake_empty_last),
       EndRecordProblem::kNone, record_of(fake_empty_last), fake_empty_last.comment.size()},
      {"consistent record inside the comment",
       [] {
         Built b = build(with_comment(std::string(30, 'x')));
         // The file is 272 bytes long, so the fake starts at 250, inside the comment, and claims a
         // directory of 250 - 128 = 122 bytes. Both records fit the archive and both end with the
         // file.
         const std::uint64_t at = b.bytes.size() - kEndRecordSize;
         b.bytes.replace(at, kEndRecordSize, consistent_fake(b, at));
         return b.bytes;
       },
       EndRecordProblem::kAmbiguous, nullptr, 0, 0, false, "ambiguous"},
      {"longest comment", built(longest), EndRecordProblem::kNone, record_of(longest),
       kMaxCommentLength},
      {"empty archive", built(empty), EndRecordProblem::kNone, record_of(empty)},
      {"self-extracting, offsets adjusted", built(sfx(true, false)), EndRecordProblem::kNone,
       record_of(sfx(true, false))},
      {"self-extracting, offsets not adjusted", built(sfx(false, false)), EndRecordProblem::kNone,
       record_of(sfx(false, false)), 0, 3000},
      {"zip64", built(zip64()), EndRecordProblem::kNone, record_of(zip64()), 0, 0, true},
      {"zip64 with an extensible data sector", built(extensible), EndRecordProblem::kNone,
       record_of(extensible), 0, 0, true},
      {"zip64, self-extracting, offsets adjusted", built(sfx(true, true)), EndRecordProblem::kNone,
       record_of(sfx(true, true)), 0, 0, true},
      {"zip64, self-extracting, offsets not adjusted", built(sfx(false, true)),
       EndRecordProblem::kNone, record_of(sfx(false, true)), 0, 3000, true},
      {"zip64 values written in the short fields too",
       built(zip64(), [](Built& b) { put(b.bytes, b.end_record + 8, 2, 2); }),
       EndRecordProblem::kNone, record_of(zip64()), 0, 0, true},

      {"empty file", [] { return std::string(); }, EndRecordProblem::kNotZip},
      {"shorter than a record", [] { return std::string(21, '\0'); }, EndRecordProblem::kNotZip},
      {"no signature", [] { return std::string(5000, 'z'); }, EndRecordProblem::kNotZip, nullptr, 0,
       0, false, "not a ZIP"},
      {"record beyond the reach of a comment", built(out_of_reach), EndRecordProblem::kNotZip},
      {"truncated inside the comment",
       built(with_comment("hello"), [](Built& b) { put(b.bytes, b.end_record + 20, 10, 2); }),
       EndRecordProblem::kCommentPastEnd, nullptr, 0, 0, false, "5 bytes past the end"},
      {"truncated before the end record",
       built({}, [](Built& b) { b.bytes.resize(b.end_record + 10); }), EndRecordProblem::kNotZip,
       nullptr, 0, 0, false, "no end of central directory record found at its end"},
      {"data after the end record",
       [] {
         Layout layout = with_comment("hi");
         layout.after = "junk";
         return build(layout).bytes;
       },
       EndRecordProblem::kDataAfterEnd, nullptr, 0, 0, false, "4 bytes"},
      {"disk number", built({}, [](Built& b) { put(b.bytes, b.end_record + 4, 1, 2); }),
       EndRecordProblem::kSeveralDisks, nullptr, 0, 0, false, "several disks"},
      {"directory on another disk",
       built({}, [](Built& b) { put(b.bytes, b.end_record + 6, 1, 2); }),
       EndRecordProblem::kSeveralDisks},
      {"entries on this disk differ",
       built({}, [](Built& b) { put(b.bytes, b.end_record + 8, 1, 2); }),
       EndRecordProblem::kSeveralDisks},
      {"directory size wrong", built({}, [](Built& b) { put(b.bytes, b.end_record + 12, 93, 4); }),
       EndRecordProblem::kNoDirectory, nullptr, 0, 0, false, "central directory"},
      {"directory offset past its start",
       built({}, [](Built& b) { put(b.bytes, b.end_record + 16, b.directory + 1, 4); }),
       EndRecordProblem::kNoDirectory},
      {"directory too small for its entries",
       built({},
             [](Built& b) {
               // Both counts change together, or the row would meet the check for several disks
               // instead. Three headers of at least 46 bytes need 138, more than the 92 recorded.
               put(b.bytes, b.end_record + 8, 3, 2);
               put(b.bytes, b.end_record + 10, 3, 2);
             }),
       EndRecordProblem::kNoDirectory},
      {"empty archive after an unrecorded prefix", built(empty_sfx),
       EndRecordProblem::kNoDirectory},
      {"saturated fields without zip64",
       built({}, [](Built& b) { put(b.bytes, b.end_record + 10, 0xFFFF, 2); }),
       EndRecordProblem::kZip64Missing, nullptr, 0, 0, false, "ZIP64"},
      {"saturated record with no room for a locator",
       built(empty, [](Built& b) { put(b.bytes, b.end_record + 16, 0xFFFFFFFF, 4); }),
       EndRecordProblem::kZip64Missing},
      {"zip64 locator gone", built(zip64(), [](Built& b) { b.bytes[b.locator] = 'X'; }),
       EndRecordProblem::kZip64Missing},
      {"zip64 record gone", built(zip64(), [](Built& b) { b.bytes[b.zip64_record] = 'X'; }),
       EndRecordProblem::kZip64Missing},
      {"a locator's signature in the last entry's name",
       built({}, [](Built& b) { b.bytes.replace(b.end_record - 20, 4, "PK\6\7"); }),
       EndRecordProblem::kNone, record_of({})},
      {"a locator's signature and two disks in the last entry's name",
       built({},
             [](Built& b) {
               // A locator would begin 20 bytes before the end record; here those bytes belong to
               // the last directory header. No ZIP64 end record backs the signature, so it has to
               // be ignored.
               b.bytes.replace(b.end_record - 20, 4, "PK\6\7");
               // A locator's last four bytes are its number of disks. Believing the 2 here would
               // turn an ordinary archive into kSeveralDisks.
               put(b.bytes, b.end_record - 4, 2, 4);
             }),
       EndRecordProblem::kNone, record_of({})},
      {"a locator's signature before saturated fields",
       built({},
             [](Built& b) {
               b.bytes.replace(b.end_record - 20, 4, "PK\6\7");
               put(b.bytes, b.end_record + 10, 0xFFFF, 2);
             }),
       EndRecordProblem::kZip64Missing},
      {"zip64 record disagrees with the short fields",
       built(zip64(), [](Built& b) { put(b.bytes, b.end_record + 10, 3, 2); }),
       EndRecordProblem::kZip64Mismatch, nullptr, 0, 0, false, "disagrees with the end record"},
      {"zip64 locator points before the record",
       built(zip64(), [](Built& b) { put(b.bytes, b.locator + 8, b.zip64_record - 8, 8); }),
       EndRecordProblem::kZip64Misplaced, nullptr, 0, 0, false, "not where its locator says"},
      {"zip64 locator points past the record",
       built(zip64(), [](Built& b) { put(b.bytes, b.locator + 8, b.zip64_record + 8, 8); }),
       EndRecordProblem::kZip64Misplaced},
      {"zip64 locator points far outside the file",
       built(zip64(), [](Built& b) { put(b.bytes, b.locator + 8, ~std::uint64_t{0} - 4, 8); }),
       EndRecordProblem::kZip64Misplaced},
      {"zip64 record on another disk",
       built(zip64(), [](Built& b) { put(b.bytes, b.locator + 4, 1, 4); }),
       EndRecordProblem::kSeveralDisks},
      {"zip64 archive of two disks",
       built(zip64(), [](Built& b) { put(b.bytes, b.locator + 16, 2, 4); }),
       EndRecordProblem::kSeveralDisks},
      {"zip64 entries on this disk differ",
       built(zip64(), [](Built& b) { put(b.bytes, b.zip64_record + 24, 1, 8); }),
       EndRecordProblem::kSeveralDisks},
      {"zip64 directory size wrong",
       built(zip64(), [](Built& b) { put(b.bytes, b.zip64_record + 40, 200, 8); }),
       EndRecordProblem::kNoDirectory},
  };
}

TEST(FindEndRecord, CraftedTails) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.bytes();
    const EndRecordSearch found = search(bytes);
    EXPECT_EQ(found.problem, c.problem);
    EXPECT_EQ(found.archive_size, bytes.size());
    // `position` is null in the rows that expect a problem, so the record is compared only when
    // both sides say kNone.
    if (c.problem == EndRecordProblem::kNone && found.problem == c.problem) {
      EXPECT_EQ(found.record.position, c.position(bytes));
      EXPECT_EQ(found.record.comment_length, c.comment_length);
      EXPECT_EQ(found.record.prefix_length, c.prefix_length);
      EXPECT_EQ(found.record.zip64, c.zip64);
      EXPECT_EQ(found.record.end(), bytes.size());
    } else {
      EXPECT_NE(describe_problem(found).find(c.message), std::string::npos)
          << describe_problem(found);
    }
  }
}

// A source that serves an archive after `unseen` bytes of zeros and counts
// what is read; reads at or past `fail_from` (from the end) fail.
class CountingSource : public ByteSource {
 public:
  CountingSource(const std::string& bytes, std::uint64_t unseen) : bytes_(bytes), unseen_(unseen) {}
  std::uint64_t size() const override { return unseen_ + bytes_.size(); }
  int read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Judged by where the read begins: one that starts below the bound fails whole, even if it
    // reaches past it, and adds nothing to read_bytes.
    if (offset < fail_below_) return EIO;
    read_bytes += out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = offset + i;
      out[i] = at < unseen_ ? 0 : static_cast<std::uint8_t>(bytes_[at - unseen_]);
    }
    return 0;
  }
  void fail_below(std::uint64_t offset) { fail_below_ = offset; }
  std::uint64_t read_bytes = 0;

 private:
  const std::string& bytes_;
  std::uint64_t unseen_;
  std::uint64_t fail_below_ = 0;
};

TEST(FindEndRecord, ReadsOnlyTheTailOfAHugeArchive) {
  for (bool zip64 : {false, true}) {
    Layout layout;
    layout.zip64 = zip64;
    // Too large for the short offset field, where le() keeps the low 32 bits: the directory at
    // 2^40 + 128 is recorded as 128, which looks like an unrecorded prefix of 2^40 bytes. The
    // ZIP64 record holds the full offset.
    layout.unseen_prefix = std::uint64_t{1} << 40;
    layout.comment = std::string(kMaxCommentLength, 'c');
    const Built b = build(layout);
    CountingSource source(b.bytes, layout.unseen_prefix);
    const EndRecordSearch found = find_end_record(source);
    ASSERT_EQ(found.problem, EndRecordProblem::kNone) << describe_problem(found);
    EXPECT_EQ(found.record.position, layout.unseen_prefix + b.end_record);
    // The 100 bytes beyond the reach leave room for the ZIP64 record and its locator, 56 + 20 =
    // 76, and for the directory's 4-byte signature.
    EXPECT_LE(source.read_bytes, kEndRecordReach + 100);
  }
}

TEST(FindEndRecord, ReportsAFailedReadOfTheDirectory) {
  Layout layout;
  layout.entries = 2000;  // a directory too large to lie in the tail
  const Built b = build(layout);
  CountingSource source(b.bytes, 0);
  // The file is 128,000 + 92,000 + 22 = 220,022 bytes long, so reads below 150,022 fail. The tail,
  // whose last 65,557 bytes start at 154,465, can still be read; the directory's signature at
  // 128,000 cannot.
  source.fail_below(b.bytes.size() - 70000);
  const EndRecordSearch found = find_end_record(source);
  EXPECT_EQ(found.problem, EndRecordProblem::kReadFailed);
  EXPECT_EQ(found.error, EIO);
  EXPECT_NE(describe_problem(found).find("Input/output error"), std::string::npos);
}

}  // namespace
}  // namespace querno::pkzip
