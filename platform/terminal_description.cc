#include "platform/terminal_description.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/terminal_keys.h"

namespace querno::platform {
namespace {

constexpr int kMagic16BitNumbers = 0432;
constexpr int kMagic32BitNumbers = 01036;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kExtendedHeaderSize = 10;
constexpr int kGenericIndex = 6;
constexpr int kHardCopyIndex = 7;
constexpr int kColoursIndex = 13;
// The cursor shapes as xterm sets them, the one form of Ss that is taken.
constexpr std::string_view kCursorShapeForm = "\x1b[%p1%d q";

// The standard string capabilities that the program reads, by their place
// in the compiled entry's table of strings.
struct StandardString {
  int index;
  const char* name;
};
constexpr std::array<StandardString, 23> kStandardStrings = {{
    {10, "cup"},   {59, "kdch1"}, {61, "kcud1"}, {66, "kf1"},   {67, "kf10"}, {68, "kf2"},
    {69, "kf3"},   {70, "kf4"},   {71, "kf5"},   {72, "kf6"},   {73, "kf7"},  {74, "kf8"},
    {75, "kf9"},   {76, "khome"}, {77, "kich1"}, {79, "kcub1"}, {81, "knp"},  {82, "kpp"},
    {83, "kcuf1"}, {87, "kcuu1"}, {148, "kcbt"}, {164, "kend"}, {191, "kDC"},
}};
// kEND, kHOM, kIC, kLFT, kNXT, kPRV, kRIT: the shifted keys.
constexpr std::array<StandardString, 7> kShiftedStrings = {{
    {194, "kEND"},
    {199, "kHOM"},
    {200, "kIC"},
    {201, "kLFT"},
    {204, "kNXT"},
    {206, "kPRV"},
    {210, "kRIT"},
}};
// kf11 to kf63 follow each other from this place on.
constexpr int kF11Index = 216;
constexpr int kLastFunctionKey = 63;

// Reads the compiled entry's little-endian 16-bit values, and tells when a
// read would go past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool has(std::size_t count) const { return position_ + count <= bytes_.size(); }
  std::size_t position() const { return position_; }
  bool skip(std::size_t count) {
    if (!has(count)) return false;
    position_ += count;
    return true;
  }
  void align() {
    if (position_ % 2 != 0) ++position_;
  }
  // The signed 16-bit value at `offset` from the start.
  int value_at(std::size_t offset) const {
    const auto low = static_cast<unsigned char>(bytes_[offset]);
    const auto high = static_cast<unsigned char>(bytes_[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  // The signed number of `size` bytes (2 or 4) at `offset` from the start.
  int number_at(std::size_t offset, std::size_t size) const {
    if (size == 2) return value_at(offset);
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
    }
    return static_cast<std::int32_t>(value);
  }
  std::optional<int> next_value() {
    if (!has(2)) return std::nullopt;
    const int value = value_at(position_);
    position_ += 2;
    return value;
  }
  // The NUL-terminated string at `offset` within the table that starts at
  // `table` and holds `size` bytes; nullopt when it does not end inside it.
  std::optional<std::string> string_in(std::size_t table, int size, int offset) const {
    if (offset < 0 || offset >= size || table + static_cast<std::size_t>(size) > bytes_.size()) {
      return std::nullopt;
    }
    const std::string_view rest = bytes_.substr(table + static_cast<std::size_t>(offset),
                                                static_cast<std::size_t>(size - offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, end));
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The counts of one section's header; false when a count is negative.
template <std::size_t N>
bool read_counts(Reader& reader, std::array<int, N>& counts) {
  for (int& count : counts) {
    const std::optional<int> value = reader.next_value();
    if (!value || *value < 0) return false;
    count = *value;
  }
  return true;
}

// The name of the standard string capability at `index`; nullptr for one
// the program does not read.
const char* standard_string_name(int index) {
  for (const StandardString& known : kStandardStrings) {
    if (known.index == index) return known.name;
  }
  for (const StandardString& known : kShiftedStrings) {
    if (known.index == index) return known.name;
  }
  static const std::array<std::string, kLastFunctionKey - 10> kLaterFunctionKeys = [] {
    std::array<std::string, kLastFunctionKey - 10> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = "kf" + std::to_string(i + 11);
    return names;
  }();
  if (index >= kF11Index && index < kF11Index + static_cast<int>(kLaterFunctionKeys.size())) {
    return kLaterFunctionKeys[static_cast<std::size_t>(index - kF11Index)].c_str();
  }
  return nullptr;
}

// The extended capabilities: booleans and numbers are passed over; the
// strings come with their names, which the table holds after the values.
bool read_extended(Reader& reader, std::size_t number_size, TerminfoEntry& entry) {
  reader.align();
  if (!reader.has(kExtendedHeaderSize)) return true;  // no extended section
  std::array<int, 5> counts{};
  if (!read_counts(reader, counts)) return false;
  const auto [booleans, numbers, strings, items, table_size] = counts;
  if (!reader.skip(static_cast<std::size_t>(booleans))) return false;
  reader.align();
  if (!reader.skip(static_cast<std::size_t>(numbers) * number_size)) return false;
  const std::size_t value_offsets = reader.position();
  const int names = booleans + numbers + strings;
  if (items < strings || !reader.skip(static_cast<std::size_t>(strings + names) * 2)) return false;
  const std::size_t table = reader.position();
  if (!reader.skip(static_cast<std::size_t>(table_size))) return false;
  // The names start behind the last string value.
  std::vector<std::optional<std::string>> values;
  int names_start = 0;
  for (int i = 0; i < strings; ++i) {
    const int offset = reader.value_at(value_offsets + static_cast<std::size_t>(i) * 2);
    values.push_back(reader.string_in(table, table_size, offset));
    if (values.back()) {
      names_start = std::max(names_start, offset + static_cast<int>(values.back()->size()) + 1);
    }
  }
  const std::size_t name_offsets = value_offsets + static_cast<std::size_t>(strings) * 2;
  for (int i = 0; i < strings; ++i) {
    const std::size_t at = name_offsets + static_cast<std::size_t>(booleans + numbers + i) * 2;
    const std::optional<std::string> name =
        reader.string_in(table, table_size, names_start + reader.value_at(at));
    if (!name) return false;
    if (values[static_cast<std::size_t>(i)])
      entry.strings[*name] = *values[static_cast<std::size_t>(i)];
  }
  return true;
}

// The editing keys by the base of their terminfo names, for the shifted and
// modified forms ("LFT": kLFT, kLFT3 ... kLFT8).
struct NamedKey {
  const char* base;
  KeyName name;
};
constexpr std::array<NamedKey, 10> kModifiedKeys = {{
    {"UP", KeyName::kUp},
    {"DN", KeyName::kDown},
    {"LFT", KeyName::kLeft},
    {"RIT", KeyName::kRight},
    {"HOM", KeyName::kHome},
    {"END", KeyName::kEnd},
    {"IC", KeyName::kInsert},
    {"DC", KeyName::kDelete},
    {"PRV", KeyName::kPageUp},
    {"NXT", KeyName::kPageDown},
}};
constexpr std::array<NamedKey, 11> kPlainKeys = {{
    {"kcuu1", KeyName::kUp},
    {"kcud1", KeyName::kDown},
    {"kcub1", KeyName::kLeft},
    {"kcuf1", KeyName::kRight},
    {"khome", KeyName::kHome},
    {"kend", KeyName::kEnd},
    {"kich1", KeyName::kInsert},
    {"kdch1", KeyName::kDelete},
    {"kpp", KeyName::kPageUp},
    {"knp", KeyName::kPageDown},
    {"kcbt", KeyName::kBackTab},
}};

// The modifier parameter (as xterm counts it) of each group of twelve
// function keys: none, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
constexpr std::array<int, 6> kFunctionKeyModifiers = {1, 2, 5, 6, 3, 4};

// Every key capability name with its key, in the order in which they claim
// their sequences.
std::vector<std::pair<std::string, KeyPress>> key_capabilities() {
  std::vector<std::pair<std::string, KeyPress>> capabilities;
  for (const NamedKey& key : kPlainKeys)
    capabilities.emplace_back(key.base, named_key(key.name, 1));
  for (int modifier = 2; modifier <= 8; ++modifier) {
    const std::string suffix = modifier == 2 ? "" : std::to_string(modifier);
    for (const NamedKey& key : kModifiedKeys) {
      // Appended rather than "k" + ..., which GCC 12 at -O3 takes for an
      // overlapping copy (a false -Wrestrict).
      std::string name = "k";
      capabilities.emplace_back(name.append(key.base).append(suffix),
                                named_key(key.name, modifier));
    }
  }
  for (int number = 1; number <= kLastFunctionKey; ++number) {
    const int modifier = kFunctionKeyModifiers[static_cast<std::size_t>((number - 1) / 12)];
    std::string name = "kf";
    capabilities.emplace_back(name.append(std::to_string(number)),
                              named_key(KeyName::kFunction, modifier, (number - 1) % 12 + 1));
  }
  return capabilities;
}

bool looks_like_a_key(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\x1b') return false;
  const DecodedKey decoded = decode_key(bytes, false, false);
  return decoded.kind != DecodedKey::Kind::kNoKey;
}

}  // namespace

std::optional<TerminfoEntry> parse_terminfo(std::string_view compiled) {
  Reader reader(compiled);
  std::array<int, 6> header{};
  if (!read_counts(reader, header)) return std::nullopt;
  const auto [magic, names_size, booleans, numbers, strings, table_size] = header;
  if (magic != kMagic16BitNumbers && magic != kMagic32BitNumbers) return std::nullopt;
  const std::size_t number_size = magic == kMagic16BitNumbers ? 2 : 4;
  TerminfoEntry entry;
  const std::size_t flags = kHeaderSize + static_cast<std::size_t>(names_size);
  if (!reader.skip(static_cast<std::size_t>(names_size + booleans))) return std::nullopt;
  auto flag = [&, boolean_count = booleans](int index) {
    return index < boolean_count && compiled[flags + static_cast<std::size_t>(index)] == 1;
  };
  entry.generic = flag(kGenericIndex);
  entry.hard_copy = flag(kHardCopyIndex);
  reader.align();
  const std::size_t number_table = reader.position();
  if (!reader.skip(static_cast<std::size_t>(numbers) * number_size)) return std::nullopt;
  if (kColoursIndex < numbers) {
    entry.colours = reader.number_at(number_table + kColoursIndex * number_size, number_size);
  }
  const std::size_t offsets = reader.position();
  if (!reader.skip(static_cast<std::size_t>(strings) * 2)) return std::nullopt;
  const std::size_t table = reader.position();
  if (!reader.skip(static_cast<std::size_t>(table_size))) return std::nullopt;
  for (int index = 0; index < strings; ++index) {
    const char* name = standard_string_name(index);
    if (name == nullptr) continue;
    const int offset = reader.value_at(offsets + static_cast<std::size_t>(index) * 2);
    if (std::optional<std::string> value = reader.string_in(table, table_size, offset)) {
      entry.strings[name] = std::move(*value);
    }
  }
  if (!read_extended(reader, number_size, entry)) return std::nullopt;
  return entry;
}

std::vector<KeySequence> key_sequences(const TerminfoEntry& entry) {
  std::vector<KeySequence> sequences;
  for (const auto& [name, key] : key_capabilities()) {
    const auto found = entry.strings.find(name);
    if (found == entry.strings.end() || !looks_like_a_key(found->second)) continue;
    const bool taken = std::any_of(sequences.begin(), sequences.end(),
                                   [&](const KeySequence& s) { return s.bytes == found->second; });
    if (!taken) sequences.push_back({found->second, key});
  }
  return sequences;
}

TerminalTraits describe_terminal(std::string_view term, const std::optional<TerminfoEntry>& entry,
                                 std::string_view no_color) {
  TerminalTraits traits;
  traits.colour = no_color.empty();
  if (term.empty() || term == "dumb") {
    traits.addresses_cursor = false;
    return traits;
  }
  if (!entry) return traits;
  traits.addresses_cursor = entry->strings.contains("cup") && !entry->hard_copy && !entry->generic;
  traits.colour = traits.colour && entry->colours >= 8;
  traits.bright_colours = entry->colours >= 16;
  const auto shapes = entry->strings.find("Ss");
  traits.cursor_shapes = shapes != entry->strings.end() && shapes->second == kCursorShapeForm;
  const auto reset = entry->strings.find("Se");
  if (traits.cursor_shapes && reset != entry->strings.end()) traits.cursor_reset = reset->second;
  traits.keys = key_sequences(*entry);
  return traits;
}

bool usable_terminal_name(std::string_view term) {
  return !term.empty() && term.size() <= 128 && term.find('/') == std::string_view::npos &&
         term != "." && term != "..";
}

}  // namespace querno::platform
