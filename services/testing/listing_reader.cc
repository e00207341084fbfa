/*
 * Reads listing data back through the real file services, set up over a fake disk, terminal and
 * streams that live only for the call.
 */
#include "services/testing/listing_reader.h"

#include "platform/testing/host_files_fake.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_layer.h"
#include "services/files.h"
#include "services/testing/recording_end.h"

namespace querno {

std::vector<std::string> read_listing_items(std::string_view data) {
  platform::FakeHostFiles host;
  host.set_current_directory("C:\\WORK");
  host.add_file("C:\\WORK\\DIR.DAT", data);
  platform::FakeTerminal terminal;
  platform::FakeStandardStreams streams;
  Console console(terminal, streams);
  RecordingEnd end;
  ErrorLayer errors(end);
  FileServices files(host, console, errors);
  // The relative name depends on the current directory set above.
  files.open_listing("dir.dat");
  std::vector<std::string> items;
  while (!files.at_end(1)) items.push_back(files.read_item(1).bytes());
  // Reached only when no read raises; a failure leaves the function with the items dropped.
  files.close_listing(1);
  return items;
}

}  // namespace querno
