// The state behind FileServices, shared by its source files.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "services/files.h"
#include "services/listing.h"

namespace querno {

struct FileServices::State {
  platform::HostFiles& host;
  Console& console;
  // File number 1, the one file the program opens; null when closed.
  std::unique_ptr<ListingFile> listing;
  // Set by set_environment; the process's environment otherwise.
  std::optional<std::vector<std::string>> environment;
  // Set by set_stop_routine.
  std::function<void(int)> stop;
};

}  // namespace querno
