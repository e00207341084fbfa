// The directory listing probe.
#pragma once

#include "platform/host_files.h"
#include "services/text.h"

namespace querno {

class Console;

// Writes the heading, the entries that match `spec` in cells of 18 characters
// and the free-space line through the console, in its current colours.
// Raises 64 or 68 before writing anything, 53 after the heading when nothing
// matches.
void probe_files(const Text& spec, platform::HostFiles& host, Console& console);

}  // namespace querno
