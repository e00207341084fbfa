/*
 * Checks single names and writes whole paths as listing items. The writer does no escaping and
 * never looks for a double quote, so it depends on each component having passed the check first.
 */
#include "tools/cmdshell/listing_form.h"

namespace querno::cmdshell {
namespace {

// Takes an unsigned char because a plain char may be negative for bytes from 128 up, which would
// then count as below 32.
bool is_control(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool needs_quotes(std::string_view path) {
  if (path.empty()) return false;
  if (is_blank(path.front()) || is_blank(path.back())) return true;
  return path.find(',') != std::string_view::npos;
}

}  // namespace

bool can_be_listed(std::string_view component) {
  for (const char c : component) {
    if (c == '"' || c == '\\' || is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string listing_item(std::string_view path) {
  if (!needs_quotes(path)) return std::string(path);
  std::string item;
  item.reserve(path.size() + 2);
  item += '"';
  item += path;
  item += '"';
  return item;
}

}  // namespace querno::cmdshell
