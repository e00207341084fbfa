// Finding the program that a command word names.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace querno::cmdshell {

// True when the command word `name` is a path (it holds "/" or "\") rather
// than a bare program name.
bool names_a_path(std::string_view name);

// The host path of the program `name` (a bare name, not a path) names: the
// first of `own_directory`/name and, for each absolute directory of
// `path_variable` (colon-separated) in order, directory/name for which
// `is_program` holds. Empty and relative entries of the PATH are skipped, so
// the current directory, where anyone who can write a file could plant a
// program, is never searched. "" when none is found, and for the names "",
// "." and "..".
std::string search_program(std::string_view name, const std::string& own_directory,
                           std::string_view path_variable,
                           const std::function<bool(const std::string&)>& is_program);

}  // namespace querno::cmdshell
