/*
 * Cuts text items out of a character stream and separately reduces an item's text to its value.
 * collect_item looks one character ahead to choose between the quoted and the plain collector, and
 * each consumes its own terminator so that the next call starts at the next item. The opening
 * quote stays in the collected item, which lets value_rule still tell quoted text from plain.
 */
#include "services/items.h"

#include <string_view>

#include "services/error_code.h"

namespace querno {
namespace {

constexpr int kBlank = ' ';
constexpr int kTab = '\t';
constexpr int kLineFeed = '\n';
constexpr int kReturn = '\r';
constexpr int kQuote = '"';
constexpr int kComma = ',';
constexpr int kNul = 0;

// Consumes the next character when it is `c`.
bool take_if(CharacterSource& source, int c) {
  if (source.peek() != c) return false;
  source.take();
  return true;
}

void skip_blanks(CharacterSource& source) {
  while (take_if(source, kBlank)) {
  }
}

// A CR ends a line together with one LF directly after it.
void take_line_end(CharacterSource& source) {
  // Both callers have already peeked the CR, so it is taken unchecked.
  source.take();
  take_if(source, kLineFeed);
}

void collect_quoted(CharacterSource& source, std::string& item) {
  for (int c = source.peek(); c != CharacterSource::kEnd; c = source.peek()) {
    source.take();
    if (c == kQuote) break;
    if (c != kNul) item += static_cast<char>(c);
  }
  skip_blanks(source);
  if (take_if(source, kComma)) return;
  if (source.peek() == kReturn) take_line_end(source);
}

void collect_plain(CharacterSource& source, std::string& item) {
  for (int c = source.peek(); c != CharacterSource::kEnd; c = source.peek()) {
    if (c == kComma) {
      source.take();
      return;
    }
    if (c == kReturn) return take_line_end(source);
    source.take();
    if (c == kLineFeed) {
      while (take_if(source, kLineFeed)) {
      }
      // A CR here belongs to the LF run and must go now, or the next pass would end the item at
      // it: A LF CR B is one item, AB.
      take_if(source, kReturn);
    } else if (c != kNul) {
      item += static_cast<char>(c);
    }
  }
}

bool is_leading_space(char c) { return c == kBlank || c == kTab || c == kLineFeed; }

std::size_t skip_leading_space(std::string_view text, std::size_t position) {
  while (position < text.size() && is_leading_space(text[position])) ++position;
  return position;
}

}  // namespace

std::string collect_item(CharacterSource& source) {
  skip_blanks(source);
  // Tested after the blanks, so a stream of blanks alone raises, while an empty line still yields
  // an empty item.
  if (source.peek() == CharacterSource::kEnd) raise_error(codes::kInputPastEnd);
  std::string item;
  if (source.peek() == kQuote) {
    source.take();
    item += '"';
    collect_quoted(source, item);
  } else {
    collect_plain(source, item);
  }
  return item;
}

ItemValue value_rule(std::string_view text) {
  ItemValue result;
  std::size_t start = skip_leading_space(text, 0);
  if (start < text.size() && text[start] == kQuote) {
    std::size_t close = text.find('"', start + 1);
    std::size_t end = close == std::string_view::npos ? text.size() : close;
    result.value = text.substr(start + 1, end - start - 1);
    result.rest = skip_leading_space(text, close == std::string_view::npos ? end : close + 1);
    return result;
  }
  std::size_t comma = text.find(',', start);
  std::size_t end = comma == std::string_view::npos ? text.size() : comma;
  result.value = text.substr(start, end - start);
  while (!result.value.empty() && result.value.back() == ' ') result.value.pop_back();
  // Counts from the trimmed value, then passes the blanks again: "A  , C" gives "A", and rest
  // moves from 1 to 3, the comma.
  result.rest = skip_leading_space(text, start + result.value.size());
  return result;
}

}  // namespace querno
