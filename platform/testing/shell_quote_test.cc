/*
 * Passes sample texts through a real shell and compares what comes back, so the quoting is judged
 * by the shell itself and not by an expected spelling.
 */
#include "platform/testing/shell_quote.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

namespace querno::testing {
namespace {

// What /bin/sh makes of `word` as the argument of printf %s.
std::string echoed_by_shell(const std::string& word) {
  // printf %s adds no newline and reads no escapes in its argument, so the output is the word
  // itself.
  const std::string command = "printf %s " + word;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string output;
  char buffer[256];
  while (std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
  pclose(pipe);
  return output;
}

TEST(ShellQuoteTest, EveryTextReachesTheCommandAsOneUnchangedWord) {
  for (const std::string text :
       {"", "plain", "two words", "it's", "''", "'", "$HOME `id` $(id) \"x\" \\ ; | & > < * ?",
        "line\nbreak", "-n", "\t\x01\xff"}) {
    EXPECT_EQ(echoed_by_shell(shell_quoted(text)), text) << shell_quoted(text);
  }
}

}  // namespace
}  // namespace querno::testing
