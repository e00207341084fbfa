/*
 * Gives a terminal that overrides no traits the default ones.
 */
#include "platform/terminal.h"

namespace querno::platform {

const TerminalTraits& Terminal::traits() const {
  static const TerminalTraits kXterm;
  return kXterm;
}

}  // namespace querno::platform
