// Fuzzes the item rules and the value rule, and the listing file read end to
// end. The input is taken as a typed line for value_rule, as a stream of
// characters for collect_item, and as the contents of C:\WORK\DIR.DAT read
// through FileServices. This harness stands where the error layer stands, so
// it catches the Failure that raise_error throws.
//
// What must hold: value_rule stays inside its text and gives a value and a
// rest of the stated form; every collect_item consumes at least one character
// and gives an item of the stated form, or raises 62 with only blanks left;
// and the listing file gives the same items, in the same order, as the item
// and value rules over the data before its first Ctrl-Z.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/host_files_fake.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/files.h"
#include "services/items.h"
#include "services/testing/recording_end.h"

namespace querno {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kAtMostItems = 1 << 20;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool is_leading_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters of a string, in order.
class StringSource : public CharacterSource {
 public:
  explicit StringSource(std::string_view data) : data_(data) {}
  int peek() override {
    return position_ < data_.size() ? static_cast<unsigned char>(data_[position_]) : kEnd;
  }
  void take() override {
    check(position_ < data_.size());
    ++position_;
  }
  std::size_t position() const { return position_; }
  bool only_blanks_from(std::size_t start) const {
    return data_.substr(start).find_first_not_of(' ') == std::string_view::npos;
  }
  // Whether the next character after blanks is a double quote.
  bool quote_after_blanks() const {
    const std::size_t next = data_.find_first_not_of(' ', position_);
    return next != std::string_view::npos && data_[next] == '"';
  }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

void check_value_rule(std::string_view text) {
  const ItemValue result = value_rule(text);
  check(result.rest <= text.size());
  check(result.rest == text.size() || !is_leading_space(text[result.rest]));
  check(text.find(result.value) != std::string_view::npos);
  std::size_t start = 0;
  while (start < text.size() && is_leading_space(text[start])) ++start;
  if (start < text.size() && text[start] == '"') {
    check(result.value.find('"') == std::string::npos);
    check(result.rest > start);
    return;
  }
  check(result.value.find(',') == std::string::npos);
  check(result.value.empty() || result.value.back() != ' ');
  check(result.value.empty() || !is_leading_space(result.value.front()));
  check(result.rest == text.size() || text[result.rest] == ',');
}

void check_item(const std::string& item, bool quoted, std::size_t consumed) {
  check(item.size() <= consumed);
  check(item.find('\0') == std::string::npos);
  if (quoted) {
    check(item.front() == '"' && item.find('"', 1) == std::string::npos);
    return;
  }
  check(item.find_first_of(",\r\n") == std::string::npos);
}

// The values that the item and value rules give over `data`; a 62 is noted
// as nullopt.
std::vector<std::optional<std::string>> expected_values(std::string_view data) {
  std::vector<std::optional<std::string>> values;
  StringSource source(data);
  while (source.peek() != CharacterSource::kEnd) {
    const std::size_t before = source.position();
    const bool quoted = source.quote_after_blanks();
    try {
      const std::string item = collect_item(source);
      check(source.position() > before);
      check_item(item, quoted, source.position() - before);
      values.emplace_back(value_rule(item).value);
    } catch (const Failure& failure) {
      check(failure.code == codes::kInputPastEnd);
      check(source.only_blanks_from(before));
      check(source.peek() == CharacterSource::kEnd);
      values.emplace_back(std::nullopt);
    }
  }
  return values;
}

// The console that the file services write to; the listing never does.
Console& quiet_console() {
  static auto* terminal = new platform::FakeTerminal;
  static auto* streams = new platform::FakeStandardStreams;
  static auto* console = new Console(*terminal, *streams);
  return *console;
}

// The error layer of the file services, which no listing reaches.
ErrorLayer& quiet_errors() {
  static auto* end = new RecordingEnd;
  static auto* errors = new ErrorLayer(*end);
  return *errors;
}

// The values that FileServices reads from a listing file holding `data`.
std::vector<std::optional<std::string>> listing_values(std::string_view data) {
  platform::FakeHostFiles host;
  host.set_current_directory("C:\\WORK");
  host.add_file("C:\\WORK\\DIR.DAT", data);
  FileServices files(host, quiet_console(), quiet_errors());
  std::vector<std::optional<std::string>> values;
  try {
    files.open_listing("dir.dat");
    while (!files.at_end(1)) {
      check(values.size() < kAtMostItems);
      try {
        values.emplace_back(files.read_item(1).bytes());
      } catch (const Failure& failure) {
        check(failure.code == codes::kInputPastEnd);
        values.emplace_back(std::nullopt);
      }
    }
    check(files.at_end(1));
    files.close_listing(1);
  } catch (const Failure&) {
    __builtin_trap();
  }
  check(host.open_handles() == 0);
  return values;
}

void check_listing(std::string_view data) {
  const std::string_view before_end = data.substr(0, data.find(kCtrlZ));
  const std::vector<std::optional<std::string>> values = listing_values(data);
  check(values == expected_values(before_end));
  for (const std::optional<std::string>& value : values) {
    check(!value || value->find(kCtrlZ) == std::string::npos);
  }
}

}  // namespace
}  // namespace querno

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  querno::check_value_rule(text);
  querno::check_listing(text);
  return 0;
}
