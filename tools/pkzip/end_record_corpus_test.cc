// The end-record finder over the fuzzing corpus (fuzz/corpus/eocd): seeds
// made by the archivers and crafted refusals, and whatever the fuzzer found.
// Files named ok_* hold a record that must be found, refused_* none; every
// file must leave the finder whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/pkzip/end_record.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

TEST(EndRecordCorpus, EveryFileGivesTheExpectedVerdict) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PKZIP_CORPUS_DIR)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string bytes = testing::read_file(entry.path().string());
    MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const EndRecordSearch found = find_end_record(source);
    ++files;
    if (found.problem == EndRecordProblem::kNone) {
      EXPECT_EQ(found.record.end(), bytes.size());
      EXPECT_EQ(bytes.compare(found.record.position, 4, "PK\5\6", 4), 0);
    } else {
      EXPECT_FALSE(describe_problem(found).empty());
    }
    if (name.starts_with("ok_")) {
      EXPECT_EQ(found.problem, EndRecordProblem::kNone) << describe_problem(found);
    }
    if (name.starts_with("refused_")) {
      EXPECT_NE(found.problem, EndRecordProblem::kNone);
    }
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace querno::pkzip
