// The standard descriptors 0, 1 and 2 as a program finds them at its start.
//
// A program started with one of them closed (`prog <&-`, as scripts and cron
// jobs do) would get that number back for the next file it opens: an archive
// opened as descriptor 1 would then receive the program's messages. Each
// program of this system therefore calls open_closed_standard_streams()
// first, before it opens anything else.
#pragma once

namespace querno::platform {

// Which of the standard descriptors were closed at the start.
struct ClosedStreams {
  bool input = false;   // descriptor 0
  bool output = false;  // descriptor 1
  bool error = false;   // descriptor 2
  // False when /dev/null could not be opened onto one of them: that
  // descriptor is still closed, and the program must not open any file.
  bool secured = true;
};

// Opens /dev/null onto every closed one of descriptors 0 to 2 (0 for
// reading, 1 and 2 for writing), so that no file opened later gets one of
// their numbers, and says which were closed. The descriptors it opens are
// inherited by the programs this one starts.
ClosedStreams open_closed_standard_streams();

}  // namespace querno::platform
