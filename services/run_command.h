// Where run_command finds its command interpreter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace querno {

// The interpreter installed with the program whose directory is
// `program_directory`: cmdshell in `helper_directory` (relative to the
// program's directory, as an installed tree has it) when `is_program` holds
// for that path, else cmdshell beside the program (as the build tree has it).
// "" when `program_directory` is "" (it could not be read).
std::string installed_interpreter(const std::string& program_directory,
                                  std::string_view helper_directory,
                                  const std::function<bool(const std::string&)>& is_program);

}  // namespace querno
