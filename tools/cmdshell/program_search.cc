/*
 * Lists the candidate directories first, then joins each with the name and stops at the first path
 * the caller's predicate accepts. It does not touch the file system itself, so the outcome depends
 * on the arguments and the predicate alone.
 */
#include "tools/cmdshell/program_search.h"

#include <cstddef>
#include <vector>

namespace querno::cmdshell {
namespace {

// The directories to search, in order.
std::vector<std::string> search_directories(const std::string& own_directory,
                                            std::string_view path_variable) {
  std::vector<std::string> directories;
  if (!own_directory.empty()) directories.push_back(own_directory);
  while (!path_variable.empty()) {
    const std::size_t colon = path_variable.find(':');
    // Without a colon left, npos makes this the whole remainder, and the loop ends after it.
    const std::string_view entry = path_variable.substr(0, colon);
    // From ":.:bin:/usr/bin" the entries "", "." and "bin" are dropped and "/usr/bin" is kept.
    if (entry.starts_with('/')) directories.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  return directories;
}

}  // namespace

bool names_a_path(std::string_view name) { return name.find_first_of("/\\") != name.npos; }

std::string search_program(std::string_view name, const std::string& own_directory,
                           std::string_view path_variable,
                           const std::function<bool(const std::string&)>& is_program) {
  // Joined to a directory, these would name that directory or its parent.
  if (name.empty() || name == "." || name == "..") return "";
  for (const std::string& directory : search_directories(own_directory, path_variable)) {
    std::string candidate = directory;
    // Keeps an entry such as "/usr/bin/" from giving a doubled slash.
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += name;
    if (is_program(candidate)) return candidate;
  }
  return "";
}

}  // namespace querno::cmdshell
