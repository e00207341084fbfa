#include "services/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/testing/host_files_fake.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/testing/raised_code.h"
#include "services/testing/recording_end.h"

namespace querno {
namespace {

using platform::FakeHostFiles;
using Operation = FakeHostFiles::Operation;

// File services over a fake host whose current directory is C:\WORK.
class FileServicesTest : public ::testing::Test {
 protected:
  FileServicesTest() {
    host_.set_current_directory("C:\\WORK");
    host_.add_directory("C:\\WORK\\SUBDIR");
  }

  // Reads items while at_end gives false; a final 62 is noted as "<62>".
  std::vector<std::string> read_listing() {
    std::vector<std::string> items;
    // The cap stops the loop if at_end stays false; it lies well above the 3000 items of the
    // largest listing here.
    while (!files_.at_end(1) && items.size() < 10000) {
      // When read_item raises, push_back does not run, so each turn adds one entry, either the
      // item or its code.
      ErrorCode code = code_raised_by([&] { items.push_back(files_.read_item(1).bytes()); });
      if (code != 0) items.push_back("<" + std::to_string(code) + ">");
    }
    return items;
  }

  FakeHostFiles host_;
  platform::FakeTerminal terminal_;
  platform::FakeStandardStreams streams_;
  Console console_{terminal_, streams_};
  RecordingEnd end_;
  ErrorLayer errors_{end_};
  FileServices files_{host_, console_, errors_};
};

struct ListingCase {
  std::string contents;
  std::vector<std::string> items;
};

TEST_F(FileServicesTest, ReadsTheListingItemByItem) {
  // In the last case the explicit length 10 keeps the leading NUL from ending the string. The
  // first CR ends an item whose quotes the value rule strips, the second ends an empty item, and
  // the LF after byte D0 is dropped.
  const std::vector<ListingCase> cases = {
      {"A.ZIP\r\nB.ZIP\r\n", {"A.ZIP", "B.ZIP"}},
      {"A.ZIP\r\nB.ZIP", {"A.ZIP", "B.ZIP"}},
      {"A\r\n\r\n", {"A", ""}},
      {"A\nB\n", {"AB"}},
      {"A\r\n   ", {"A", "<62>"}},  // only blanks after the last line end
      {"A\r\nB\x1a"
       "C\r\n",
       {"A", "B"}},
      {"\x1a", {}},
      {"", {}},
      {"A , B\r\n", {"A", "B"}},
      {"\"A,B\"\r\n", {"A,B"}},
      {"\tA  \r\n", {"A"}},
      {"\"my archive.zip\"\r\n", {"my archive.zip"}},
      // A quote behind a dropped NUL starts a plain item that the value rule
      // takes as quoted; a CR without its LF leaves the next byte for later.
      {std::string("\0\"A$B\"\r\r\xd0\n", 10), {"A$B", "", "\xd0"}},
  };
  for (const ListingCase& c : cases) {
    host_.add_file("C:\\WORK\\DIR.DAT", c.contents);
    files_.open_listing("dir.dat");
    EXPECT_EQ(read_listing(), c.items) << testing::PrintToString(c.contents);
    EXPECT_TRUE(files_.at_end(1));
    files_.close_listing(1);
  }
  EXPECT_EQ(host_.open_handles(), 0u);
}

// Byte 1A ends the data, so the B behind it must stay out of reach even after a read has raised.
TEST_F(FileServicesTest, TheEndMarkStays) {
  // The literal is split because a hex escape takes in every hex digit after it, and B is one.
  host_.add_file("C:\\WORK\\DIR.DAT",
                 "A\x1a"
                 "B\r\n");
  files_.open_listing("DIR.DAT");
  EXPECT_EQ(files_.read_item(1), Text("A"));
  EXPECT_TRUE(files_.at_end(1));
  EXPECT_EQ(code_raised_by([&] { files_.read_item(1); }), codes::kInputPastEnd);
  EXPECT_TRUE(files_.at_end(1));
}

// Lines of 11 to 14 bytes make 40890 bytes in all, so any shorter host read leaves items on both
// sides of a boundary, where none may be lost or cut.
TEST_F(FileServicesTest, ReadsAcrossTheHostReads) {
  std::string contents;
  for (int i = 0; i < 3000; ++i) contents += "FILE" + std::to_string(i) + ".ZIP\r\n";
  host_.add_file("C:\\WORK\\DIR.DAT", contents);
  files_.open_listing("dir.dat");
  std::vector<std::string> items = read_listing();
  ASSERT_EQ(items.size(), 3000u);
  EXPECT_EQ(items[1234], "FILE1234.ZIP");
  EXPECT_EQ(items.back(), "FILE2999.ZIP");
}

struct OpenCase {
  std::string name;
  ErrorCode code;
};

// A missing last part gives file not found, but a missing directory, or DIR.DAT used as one, gives
// path not found. An empty name has a different code from a wildcard.
TEST_F(FileServicesTest, OpenListingFailures) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\n");
  const std::vector<OpenCase> cases = {
      {"", codes::kBadFileNameOrNumber},     {"*.dat", codes::kBadFileName},
      {"dir.d?t", codes::kBadFileName},      {"a+b", codes::kBadFileName},
      {"D:X", codes::kDeviceUnavailable},    {"D:\\X", codes::kDeviceUnavailable},
      {"missing.dat", codes::kFileNotFound}, {"\\NODIR\\DIR.DAT", codes::kPathNotFound},
      {"DIR.DAT\\X", codes::kPathNotFound},  {"SUBDIR", codes::kPathFileAccessError},
  };
  for (const OpenCase& c : cases) {
    EXPECT_EQ(code_raised_by([&] { files_.open_listing(Text(c.name)); }), c.code) << c.name;
  }
  EXPECT_EQ(host_.open_handles(), 0u);
}

struct HostFailureCase {
  Operation operation;
  int error;
  ErrorCode code;
};

// ENOMEM gives file not found here, not out of memory, because open_error_code tests it before the
// common map. Resolving the path can be refused as well as opening it.
TEST_F(FileServicesTest, OpenListingMapsHostRefusals) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\n");
  const std::vector<HostFailureCase> cases = {
      {Operation::kOpen, EACCES, codes::kPathFileAccessError},
      {Operation::kOpen, EPERM, codes::kPathFileAccessError},
      {Operation::kOpen, EBUSY, codes::kPermissionDenied},  // a sharing violation
      {Operation::kOpen, EMFILE, codes::kFileNotFound},
      {Operation::kOpen, ENOMEM, codes::kFileNotFound},
      {Operation::kOpen, EIO, codes::kDeviceIoError},
      {Operation::kOpen, ENOMEDIUM, codes::kDiskNotReady},
      {Operation::kOpen, EMEDIUMTYPE, codes::kDiskMediaError},
      {Operation::kResolve, ENOMEDIUM, codes::kDiskNotReady},
      {Operation::kResolve, EACCES, codes::kPathFileAccessError},
  };
  for (const HostFailureCase& c : cases) {
    host_.clear_failures();
    host_.fail(c.operation, "C:\\WORK\\DIR.DAT", c.error);
    EXPECT_EQ(code_raised_by([&] { files_.open_listing("dir.dat"); }), c.code)
        << "errno " << c.error;
  }
  EXPECT_EQ(host_.open_handles(), 0u);
  host_.clear_failures();
  files_.open_listing("dir.dat");  // nothing was left open
}

// The refused open must neither move the reading position nor leave a second handle behind.
TEST_F(FileServicesTest, OnlyOneListingAtATime) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\nB\r\n");
  files_.open_listing("dir.dat");
  EXPECT_EQ(files_.read_item(1), Text("A"));
  EXPECT_EQ(code_raised_by([&] { files_.open_listing("dir.dat"); }), codes::kFileAlreadyOpen);
  EXPECT_EQ(files_.read_item(1), Text("B"));  // the open file is untouched
  EXPECT_EQ(host_.open_handles(), 1u);
}

// Reading or testing a number that is not open raises, but closing one does nothing. Closing 2
// must also leave 1 open, which the final read shows.
TEST_F(FileServicesTest, FileNumbersThatAreNotOpen) {
  EXPECT_EQ(code_raised_by([&] { files_.at_end(1); }), codes::kBadFileNameOrNumber);
  EXPECT_EQ(code_raised_by([&] { files_.read_item(1); }), codes::kBadFileNameOrNumber);
  EXPECT_EQ(code_raised_by([&] { files_.close_listing(1); }), 0);
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\n");
  files_.open_listing("dir.dat");
  EXPECT_EQ(code_raised_by([&] { files_.at_end(2); }), codes::kBadFileNameOrNumber);
  EXPECT_EQ(code_raised_by([&] { files_.read_item(2); }), codes::kBadFileNameOrNumber);
  EXPECT_EQ(code_raised_by([&] { files_.close_listing(2); }), 0);
  EXPECT_EQ(files_.read_item(1), Text("A"));
}

// After a refusal the listing stays open and goes on at the character that could not be read. The
// A of AB is already taken by then, so the retry gives B, then C.
TEST_F(FileServicesTest, ARefusedReadKeepsTheListingWhereItWas) {
  host_.add_file("C:\\WORK\\DIR.DAT", "AB\r\nC\r\n");
  const std::vector<HostFailureCase> cases = {
      {Operation::kRead, EACCES, codes::kPathFileAccessError},
      {Operation::kRead, EBUSY, codes::kPermissionDenied},
      {Operation::kRead, EIO, codes::kDeviceIoError},
  };
  for (const HostFailureCase& c : cases) {
    files_.open_listing("dir.dat");
    host_.fail(Operation::kRead, "C:\\WORK\\DIR.DAT", c.error, 1);
    // "A" is consumed, then the read fails: the item is lost.
    EXPECT_EQ(code_raised_by([&] { files_.read_item(1); }), c.code);
    // at_end needs the next character to answer, so it meets the same error.
    EXPECT_EQ(code_raised_by([&] { files_.at_end(1); }), c.code);
    host_.clear_failures();
    EXPECT_EQ(read_listing(), (std::vector<std::string>{"B", "C"}));
    files_.close_listing(1);
  }
}

// The file number is freed even when the host refuses the close, so the next turn can open the
// file again. EBADF is no drive condition and takes the fallback of transfer_error_code.
TEST_F(FileServicesTest, ARefusedCloseStillClosesTheFile) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\n");
  const std::vector<HostFailureCase> cases = {
      {Operation::kClose, EIO, codes::kDeviceIoError},
      {Operation::kClose, EBUSY, codes::kPermissionDenied},
      {Operation::kClose, EBADF, codes::kPathFileAccessError},
  };
  for (const HostFailureCase& c : cases) {
    host_.clear_failures();
    files_.open_listing("dir.dat");
    host_.fail(c.operation, "C:\\WORK\\DIR.DAT", c.error);
    EXPECT_EQ(code_raised_by([&] { files_.close_listing(1); }), c.code);
    EXPECT_EQ(code_raised_by([&] { files_.at_end(1); }), codes::kBadFileNameOrNumber);
    EXPECT_EQ(host_.open_handles(), 0u);
  }
}

// An open listing cannot be deleted until it is closed. The lookup ignores case, while removed()
// gives the name in its stored case.
TEST_F(FileServicesTest, DeletesTheListingOnceItIsClosed) {
  host_.add_file("C:\\WORK\\dir.dat", "A\r\n");
  files_.open_listing("dir.dat");
  EXPECT_EQ(code_raised_by([&] { files_.delete_file("dir.dat"); }), codes::kFileAlreadyOpen);
  EXPECT_TRUE(host_.exists("C:\\WORK\\DIR.DAT"));
  files_.close_listing(1);
  files_.delete_file("dir.dat");
  EXPECT_EQ(host_.removed(), std::vector<std::string>{"C:\\WORK\\dir.dat"});
}

// Of the six names ending in tmp, only A.TMP and B.TMP go. The dot name, the hidden and system
// files and the directory are passed over without an error.
TEST_F(FileServicesTest, DeletesEveryNormalFileThatMatches) {
  host_.add_file("C:\\WORK\\A.TMP");
  host_.add_file("C:\\WORK\\.hidden.tmp");
  host_.add_file("C:\\WORK\\HIDDEN.TMP", "", {.hidden = true});
  host_.add_file("C:\\WORK\\SYS.TMP", "", {.system = true});
  host_.add_directory("C:\\WORK\\DIR.TMP");
  host_.add_file("C:\\WORK\\B.TMP");
  host_.add_file("C:\\WORK\\C.TXT");
  files_.delete_file("*.tmp");
  EXPECT_EQ(host_.removed(), (std::vector<std::string>{"C:\\WORK\\A.TMP", "C:\\WORK\\B.TMP"}));
  // The entries passed over still exist but do not count as matches, so the second run finds
  // nothing.
  EXPECT_EQ(code_raised_by([&] { files_.delete_file("*.TMP"); }), codes::kFileNotFound);
  files_.delete_file("SUBDIR\\..\\C.TXT");
  EXPECT_FALSE(host_.exists("C:\\WORK\\C.TXT"));
}

// Matches are removed one at a time and the first refusal ends the run. A.TXT is not brought back,
// and Z.TXT is not reached.
TEST_F(FileServicesTest, AReadOnlyFileIsRefusedAfterEarlierMatches) {
  host_.add_file("C:\\WORK\\A.TXT");
  host_.add_file("C:\\WORK\\RO.TXT", "", {.read_only = true});
  host_.add_file("C:\\WORK\\Z.TXT");
  EXPECT_EQ(code_raised_by([&] { files_.delete_file("*.TXT"); }), codes::kPathFileAccessError);
  EXPECT_EQ(host_.removed(), std::vector<std::string>{"C:\\WORK\\A.TXT"});
  EXPECT_TRUE(host_.exists("RO.TXT"));
  EXPECT_TRUE(host_.exists("Z.TXT"));
}

// A missing directory and the name of a directory both give file not found here, where
// open_listing gives path not found and an access error.
TEST_F(FileServicesTest, DeleteFileFailures) {
  host_.add_file("C:\\WORK\\X.TXT");
  host_.add_file("C:\\WORK\\my archive.zip");
  const std::vector<OpenCase> cases = {
      {"missing.txt", codes::kFileNotFound},
      {"\\NODIR\\X.TXT", codes::kFileNotFound},
      {"SUBDIR", codes::kFileNotFound},
      {"*.ZIP", codes::kFileNotFound},  // a name without an 8.3 form matches nothing
      {"a+b", codes::kBadFileName},
      {"D:X", codes::kDeviceUnavailable},
  };
  for (const OpenCase& c : cases) {
    EXPECT_EQ(code_raised_by([&] { files_.delete_file(Text(c.name)); }), c.code) << c.name;
  }
  EXPECT_TRUE(host_.removed().empty());
}

// The step matters as well as the errno: EACCES on the removal is an access error, but on listing
// the directory it gives file not found.
TEST_F(FileServicesTest, DeleteFileMapsHostRefusals) {
  host_.add_file("C:\\WORK\\X.TXT");
  const std::vector<HostFailureCase> cases = {
      {Operation::kRemove, EACCES, codes::kPathFileAccessError},
      {Operation::kRemove, EPERM, codes::kPathFileAccessError},
      {Operation::kRemove, EROFS, codes::kPermissionDenied},  // write-protected
      {Operation::kRemove, EBUSY, codes::kPermissionDenied},
      {Operation::kRemove, ENOENT, codes::kFileNotFound},
      {Operation::kRemove, ENAMETOOLONG, codes::kFileNotFound},
      {Operation::kRemove, ENOMEDIUM, codes::kDiskNotReady},
      {Operation::kList, ENOMEDIUM, codes::kDiskNotReady},
      {Operation::kList, EACCES, codes::kFileNotFound},
  };
  for (const HostFailureCase& c : cases) {
    host_.clear_failures();
    // A listing failure is staged on the directory, a removal failure on the file itself.
    host_.fail(c.operation, c.operation == Operation::kList ? "C:\\WORK" : "C:\\WORK\\X.TXT",
               c.error);
    EXPECT_EQ(code_raised_by([&] { files_.delete_file("x.txt"); }), c.code) << "errno " << c.error;
  }
  EXPECT_TRUE(host_.exists("X.TXT"));
}

// What another program does to the listing after the listing command
// wrote it as DIR.DAT and before it is opened, or before it is deleted.
struct NotedCase {
  const char* name;
  std::function<void(FakeHostFiles&)> meanwhile;
  bool still_ours;   // the listing is still the one that was noted
  const char* left;  // what stands under that name after the deletion ("" for nothing)
};

const std::vector<NotedCase>& noted_cases() {
  static const std::vector<NotedCase> cases = {
      {"nothing", [](FakeHostFiles&) {}, true, ""},
      {"a twin in another case",
       [](FakeHostFiles& host) { host.add_file("C:\\WORK\\dir.dat", "B.ZIP\r\n"); }, true,
       "B.ZIP\r\n"},
      {"removed", [](FakeHostFiles& host) { host.remove("C:\\WORK\\DIR.DAT"); }, false, ""},
      {"replaced",
       [](FakeHostFiles& host) {
         host.remove("C:\\WORK\\DIR.DAT");
         host.add_file("C:\\WORK\\DIR.DAT", "B.ZIP\r\n");
       },
       false, "B.ZIP\r\n"},
      {"written again",
       [](FakeHostFiles& host) { host.add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n"); }, false,
       "A.ZIP\r\n"},
  };
  return cases;
}

const char kListingLost[] =
    "querno: the listing dir.dat that the listing command wrote was removed, replaced or changed "
    "by another program; no file of that name is read or deleted\n";

// The noted listing is the only file that is read: another one in its
// place fails with 75 and a notice, never with 53, which would blame the
// comment file; a file beside it in another letter case is left alone.
TEST_F(FileServicesTest, ReadsOnlyTheListingThatWasNoted) {
  for (const NotedCase& c : noted_cases()) {
    SCOPED_TRACE(c.name);
    host_.add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n");
    files_.note_listing("dir.dat");
    c.meanwhile(host_);
    const ErrorCode code = code_raised_by([&] { files_.open_listing("dir.dat"); });
    EXPECT_EQ(code, c.still_ours ? 0 : codes::kPathFileAccessError);
    EXPECT_EQ(streams_.error_output(), c.still_ours ? "" : kListingLost);
    if (c.still_ours) {
      EXPECT_EQ(read_listing(), std::vector<std::string>{"A.ZIP"});
    }
    files_.close_all();
    host_.remove("C:\\WORK\\dir.dat");
    streams_ = platform::FakeStandardStreams();
  }
}

// The deletion takes the noted listing alone: a file beside it in another
// letter case stays and causes no failure; another one in its place stays
// too, and fails the step with 75 and a notice.
TEST_F(FileServicesTest, DeletesOnlyTheListingThatWasNoted) {
  for (const NotedCase& c : noted_cases()) {
    SCOPED_TRACE(c.name);
    host_.add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n");
    files_.note_listing("dir.dat");
    files_.open_listing("dir.dat");
    files_.close_listing(1);
    c.meanwhile(host_);
    const std::vector<std::string> removed_before = host_.removed();
    const ErrorCode code = code_raised_by([&] { files_.delete_file("dir.dat"); });
    EXPECT_EQ(code, c.still_ours ? 0 : codes::kPathFileAccessError);
    EXPECT_EQ(streams_.error_output(), c.still_ours ? "" : kListingLost);
    EXPECT_EQ(host_.removed().size(), removed_before.size() + (c.still_ours ? 1 : 0));
    if (c.still_ours) {
      EXPECT_EQ(host_.removed().back(), "C:\\WORK\\DIR.DAT");
    }
    EXPECT_EQ(host_.contents("C:\\WORK\\DIR.DAT"), c.left);
    host_.remove("C:\\WORK\\dir.dat");
    host_.remove("C:\\WORK\\DIR.DAT");
    streams_ = platform::FakeStandardStreams();
  }
}

// A listing that stands in two letter cases after the command could be
// either: none is noted, and the step fails with 75 and a notice.
TEST_F(FileServicesTest, AListingInTwoCasesIsNotTaken) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n");
  host_.add_file("C:\\WORK\\dir.dat", "B.ZIP\r\n");
  EXPECT_EQ(code_raised_by([&] { files_.note_listing("dir.dat"); }), codes::kPathFileAccessError);
  EXPECT_EQ(streams_.error_output(),
            "querno: the listing dir.dat is ambiguous: DIR.DAT and dir.dat stand in the current "
            "directory, differing only in letter case\n");
}

// The current directory is held from the listing to the common end; where
// the host has no such locks, the run goes on without.
TEST_F(FileServicesTest, HoldsTheCurrentDirectoryUntilTheEnd) {
  files_.hold_current_directory("C:\\WORK");
  EXPECT_TRUE(host_.working_directory_locked());
  files_.close_all();
  EXPECT_FALSE(host_.working_directory_locked());
  host_.fail(Operation::kLock, "", ENOLCK);
  files_.hold_current_directory("C:\\WORK");
  EXPECT_FALSE(host_.working_directory_locked());
  EXPECT_EQ(streams_.error_output(), "");
}

// A lock that another process holds for the whole wait (anyone who may read
// the directory can take it) fails the step as a lock violation, 70, which
// the recovery asks about.
TEST_F(FileServicesTest, ALockHeldByAnotherAllTheWaitFailsAsALockViolation) {
  host_.fail(Operation::kLock, "", EWOULDBLOCK);
  EXPECT_EQ(code_raised_by([&] { files_.hold_current_directory("C:\\WORK"); }),
            codes::kPermissionDenied);
  EXPECT_FALSE(host_.working_directory_locked());
  EXPECT_EQ(streams_.error_output(),
            "querno: waiting for another run of querno in this directory to end, at most 30 "
            "seconds\n"
            "querno: another process still holds the lock of C:\\WORK after 30 "
            "seconds; no listing is made\n");
}

// A stop request during the wait stops the run at once. In a child process,
// which the stop ends with the signal's number as its status.
TEST_F(FileServicesTest, AStopRequestEndsTheWaitForTheLock) {
  host_.fail(Operation::kLock, "", EWOULDBLOCK);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::install_signal_handlers();
    platform::StopRequestHold held;
    end_.signalled_stop_requests = true;
    raise(SIGTERM);
    try {
      files_.hold_current_directory("C:\\WORK");
    } catch (const ProgramExit& exit) {
      _exit(exit.status - 128);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), SIGTERM);
}

// The second close_all has nothing to close and must still not raise.
TEST_F(FileServicesTest, CloseAllClosesTheListing) {
  host_.add_file("C:\\WORK\\DIR.DAT", "A\r\n");
  files_.open_listing("dir.dat");
  files_.close_all();
  EXPECT_EQ(host_.open_handles(), 0u);
  files_.close_all();
}

}  // namespace
}  // namespace querno
