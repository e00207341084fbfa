/*
 * Splits listing data into items in two steps: a scanner finds where an item ends and drops some
 * control bytes, then item_value trims the result. Both scanners move one shared position past the
 * item and its separator, so each round of the main loop advances. A quoted item keeps its opening
 * quote, which tells item_value to leave its blanks and commas alone.
 */
#include "tools/cmdshell/testing/item_reader.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace querno::cmdshell::testing {
namespace {

// The value of one item's text: edge blanks, TABs and line feeds skipped at
// the start; a leading double quote takes the text up to the next one; else
// up to a comma, blanks at the end removed.
std::string item_value(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return "";
  if (text[start] == '"') {
    // Text from read_quoted has no closing quote, so all the rest is taken.
    const std::size_t close = text.find('"', start + 1);
    return std::string(text.substr(start + 1, close == text.npos ? text.npos : close - start - 1));
  }
  std::string value(text.substr(start, text.find(',', start) - start));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

void consume_line_end(std::string_view data, std::size_t& position) {
  ++position;
  // A line feed left here at the end of the data would be read as one more, empty item.
  if (position < data.size() && data[position] == '\n') ++position;
}

std::string read_quoted(std::string_view data, std::size_t& position) {
  std::string item = "\"";
  for (++position; position < data.size() && data[position] != '"'; ++position) {
    if (data[position] != '\0') item += data[position];
  }
  if (position < data.size()) ++position;
  while (position < data.size() && data[position] == ' ') ++position;
  if (position >= data.size()) return item;
  // Any other text after the closing quote starts the next item: "a"b gives a, then b.
  if (data[position] == ',') {
    ++position;
  } else if (data[position] == '\r') {
    consume_line_end(data, position);
  }
  return item;
}

std::string read_plain(std::string_view data, std::size_t& position) {
  std::string item;
  bool after_line_feed = false;
  while (position < data.size()) {
    const char c = data[position];
    if (c == ',') {
      ++position;
      break;
    }
    // Right after a line feed, a carriage return is dropped and the item goes on: a, LF, CR, b
    // gives ab.
    if (c == '\r' && !after_line_feed) {
      consume_line_end(data, position);
      break;
    }
    ++position;
    after_line_feed = c == '\n';
    if (c != '\n' && c != '\r' && c != '\0') item += c;
  }
  return item;
}

}  // namespace

std::vector<std::string> read_listing_items(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  std::vector<std::string> items;
  std::size_t position = 0;
  while (position < data.size()) {
    while (position < data.size() && data[position] == ' ') ++position;
    // Only blanks that follow a separator or stand alone get here; those after a closing quote or
    // plain text went with their item.
    if (position == data.size()) {
      ADD_FAILURE() << "the listing ends in blanks, which the reader refuses";
      break;
    }
    const std::string text =
        data[position] == '"' ? read_quoted(data, position) : read_plain(data, position);
    items.push_back(item_value(text));
  }
  return items;
}

}  // namespace querno::cmdshell::testing
