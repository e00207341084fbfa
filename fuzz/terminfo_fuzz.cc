// libFuzzer target: the reader of compiled terminfo entries over any bytes,
// and the key sequences taken from what it reads. Besides the sanitizers, it
// checks what every sequence must be: one that starts with ESC, named once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/terminal_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<querno::platform::TerminfoEntry> entry =
      querno::platform::parse_terminfo(bytes);
  if (!entry) return 0;
  std::set<std::string> seen;
  for (const querno::platform::KeySequence& sequence : querno::platform::key_sequences(*entry)) {
    if (sequence.bytes.size() < 2 || sequence.bytes[0] != '\x1b') __builtin_trap();
    if (!seen.insert(sequence.bytes).second) __builtin_trap();
  }
  (void)querno::platform::describe_terminal("fuzzed", entry, "");
  return 0;
}
