// Replays a fuzz target's committed corpus: every file of FUZZ_CORPUS_DIR
// once through the target. A target reports a broken property by trapping,
// which ends this test as a failure; the input is named just before it runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace querno {
namespace {

TEST(FUZZ_REPLAY_SUITE, EveryInputKeepsTheTargetsProperties) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << FUZZ_CORPUS_DIR;
  for (const std::filesystem::path& input : inputs) {
    const std::string bytes = testing::read_file(input.string());
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    std::fflush(stderr);
    EXPECT_EQ(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        0)
        << input;
  }
}

}  // namespace
}  // namespace querno
