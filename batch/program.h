// The program's variables and fixed texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/text.h"

namespace querno {

struct Program {
  std::vector<std::string> arguments;  // the command line after the program's name
  Text comment_spec;
  Text recurse_switch;
  Text archive_name;
  float processed_count = 0;
  Text key_text;
  // Passes whose archiver command failed: those archives were not changed.
  std::uint64_t unchanged_count = 0;
  // The listing left out archives that it could not name or reach: those
  // were not changed either.
  bool listing_incomplete = false;
};

namespace texts {
inline constexpr const char* kBannerTitle = "QUERNO";
inline constexpr const char* kBannerAuthor = "by Z.Ided";
inline constexpr const char* kSwitch = "/S";
inline constexpr const char* kListingHead = "dir *.zip /a-d /b ";
inline constexpr const char* kListingTail = ">dir.dat";
inline constexpr const char* kListingFile = "dir.dat";
inline constexpr const char* kTypeHead = "type ";
inline constexpr const char* kPassHead = "Adding Comments to: ";
inline constexpr const char* kArchiverHead = "pkzip -k -z ";
inline constexpr const char* kArchiverInput = " <";
inline constexpr const char* kArchiverTail = " >nul";
inline constexpr const char* kSummaryHead = "Querno Processed ";
inline constexpr const char* kSummaryTail = " ZIP files";
inline constexpr const char* kAllDone = "All done!";
// In place of kAllDone when archives were not changed: the count of those,
// then kNotChangedTail; with archives left out of the listing also
// kLeftOutTail; or kLeftOut alone when only that happened. kSeeAbove ends
// each.
inline constexpr const char* kNotChangedTail = " of them not changed";
inline constexpr const char* kLeftOutTail = ", and archives left out";
inline constexpr const char* kLeftOut = "Archives were left out";
inline constexpr const char* kSeeAbove = ": see the lines above";
inline constexpr const char* kNoFileListed = "No file listed for comments";
inline constexpr const char* kEnterToExit = "Hit [Enter] to Exit, or";
inline constexpr const char* kFilenamePrompt = "Enter a FILENAME here: ";
inline constexpr const char* kNotFound = "Your specified comment file was not found ";
inline constexpr const char* kPathPrompt = "Enter a path\\filename here: ";
inline constexpr const char* kNotReady = "Drive not Ready: Press any key to retry";
inline constexpr const char* kWriteProtected = "disk is write Protected! remove write protection.";
inline constexpr const char* kPressToContinue = "Press any key to Continue";
inline constexpr const char* kAborting = "Unknown Error -- Aborting";
inline constexpr const char* kUsage[] = {
    "Querno - Usage:",
    "QUERNO [d:\\path\\comment.fil] [/s]",
    "",
    "If you are using the /s parameter, the comment.fil ",
    "MUST be first! If the command line is [/s comment.fil],",
    "you will see this message.The / s parameter may be",
    "used with OR without a filename. ",
    "",
};
// Has no blank after the colon, since number_text brings its own: code 62 shows as "Error code:
// 62".
inline constexpr const char* kErrorCodeHead = "Error code:";
}  // namespace texts

// The colour of the lines about archives that were not changed (what the
// archiver and the listing say of them, and querno's own notices), which
// stand out from the pass lines in colour 3.
inline constexpr int kNotChangedColour = 12;

}  // namespace querno
