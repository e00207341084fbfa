#include "batch/driver.h"

#include <string_view>

#include "batch/check.h"
#include "batch/recovery.h"
#include "batch/steps.h"

namespace querno {
namespace {

constexpr std::string_view kHelp =
    "Usage: querno [COMMENT-FILE] [/S]\n"
    "       querno --help | --version\n"
    "\n"
    "Writes the text of COMMENT-FILE into the archive comment of every ZIP\n"
    "archive in the current directory, and with /S of every ZIP archive in the\n"
    "directories below it too. /S is recognised only at the end of the command\n"
    "line. Without COMMENT-FILE querno asks for one. When the file cannot be\n"
    "found it asks once more, and a name that is not found either ends it; an\n"
    "empty answer ends it too. An answer from a pipe or a file must end in a\n"
    "carriage return.\n"
    "\n"
    "It lists the archives into dir.dat in the current directory, runs\n"
    "\"pkzip -k -z NAME <COMMENT-FILE >nul\" once per archive through its command\n"
    "interpreter, and deletes dir.dat at the end. The interpreter and the\n"
    "archiver are those of cmdshell and pkzip, linked into querno: no program\n"
    "is started for them.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every archive has the comment, or after an empty\n"
    "answer; 1 when some archives were not changed; after a failure that the\n"
    "usage text or the fatal report shows, its error code (53 file not found,\n"
    "62 an answer without its carriage return, 64 bad file name, 75 a file or\n"
    "directory that cannot be read or written, 5 a command too long or an\n"
    "interpreter that cannot start, 61 disk full, 70 permission denied);\n"
    "128+N when stopped by signal N (130 for Ctrl-C); 255 for an internal\n"
    "failure or when memory runs out. Each of these ends says on standard error\n"
    "what failed, in a line that begins \"querno: \".\n"
    "\n"
    "Environment: COMSPEC names a command interpreter program to start for\n"
    "each command instead (COMSPEC=.../cmdshell runs the programs).\n"
    "\n"
    "See querno(1).\n";

// A name that the command interpreter would not take as one plain word: it is
// passed to the archiver in double quotes, so that the name cannot add
// arguments or redirections to the command.
bool needs_quotes(std::string_view name) {
  for (char c : name) {
    switch (c) {
      case ' ':
      case '\t':
      case ',':
      case ';':
      case '=':
      case '<':
      case '>':
      case '|':
      case '&':
        return true;
      default:
        break;
    }
  }
  return false;
}

Text quoted(const Text& name) { return Text("\"") + name + Text("\""); }

Text archiver_operand(const Text& name) { return needs_quotes(name.view()) ? quoted(name) : name; }

// The comment file's name in a command. Blanks at its end only pad the 8.3
// name, as the probe reads it, and need no quotes.
Text comment_operand(const Text& comment_spec) {
  std::string_view name = comment_spec.view();
  name.remove_suffix(name.size() - (name.find_last_not_of(' ') + 1));
  return needs_quotes(name) ? quoted(comment_spec) : comment_spec;
}

Text listing_command(const Program& program) {
  return Text(texts::kListingHead) + program.recurse_switch + texts::kListingTail;
}

Text display_command(const Program& program) {
  return Text(texts::kTypeHead) + comment_operand(program.comment_spec);
}

Text archiver_command(const Program& program) {
  return Text(texts::kArchiverHead) + archiver_operand(program.archive_name) +
         texts::kArchiverInput + comment_operand(program.comment_spec) + texts::kArchiverTail;
}

// "C:\WORK\ARCHIVES", as the probe shows the current directory.
std::string current_directory_text(Runtime& runtime) {
  const std::string name = runtime.current_directory_name();
  return name.empty() ? "the current directory" : name;
}

// What step `step` of the batch concerns, for the line on standard error: a
// command, the listing or the command line ("" for a step that names
// nothing).
std::string batch_subject(const Program& program, Runtime& runtime, std::uint16_t step) {
  switch (step) {
    case 1:
      return "the command line";
    case 11:
      return "the listing command \"" + listing_command(program).bytes() + "\" in " +
             current_directory_text(runtime);
    case 12:
    case 15:
    case 16:
    case 22:
    case 23:
      return std::string("the listing ") + texts::kListingFile + " in " +
             current_directory_text(runtime);
    case 14:
      return "the command \"" + display_command(program).bytes() + "\"";
    case 19:
      return "the command \"" + archiver_command(program).bytes() + "\"";
    default:
      return "";
  }
}

std::string step_subject(const Program& program, Runtime& runtime, StepId step, ErrorCode code) {
  switch (step.routine) {
    case routines::kBatch:
      return batch_subject(program, runtime, step.step);
    case routines::kCheck:
      return check_subject(program, step.step, code);
    case routines::kRecovery:
      return recovery_subject(step.step, code);
    default:
      return "";
  }
}

bool ends_in_switch(const Text& comment_spec) {
  return comment_spec.last(2).upper() == Text(texts::kSwitch);
}

// A pass whose archiver command failed is counted like any other, and named on
// standard error.
void note_unchanged_archive(Program& program, Console& console, int status) {
  ++program.unchanged_count;
  console.write_notice("\"" + program.archive_name.bytes() +
                       "\" was not changed: the archiver command ended with status " +
                       std::to_string(status));
}

void note_incomplete_listing(Console& console) {
  console.write_notice(
      "the listing of the archives is incomplete: what the command interpreter said it left out "
      "gets no comment");
}

// While it lives, what the commands and the notices write stands in the
// colour of the lines about archives that were not changed: for the commands
// whose only words on the screen are about archives, the listing and the
// archiver.
class NotChangedColour {
 public:
  explicit NotChangedColour(Console& console) : console_(console) {
    console_.set_notice_colour(kNotChangedColour);
  }
  ~NotChangedColour() { console_.set_notice_colour(std::nullopt); }
  NotChangedColour(const NotChangedColour&) = delete;
  NotChangedColour& operator=(const NotChangedColour&) = delete;

 private:
  Console& console_;
};

// The closing line: "All done!" when every archive was changed, else what
// was not, pointing to the lines that name them.
Text closing_line(const Program& program) {
  if (program.unchanged_count == 0 && !program.listing_incomplete) return texts::kAllDone;
  if (program.unchanged_count == 0) return Text(texts::kLeftOut) + texts::kSeeAbove;
  Text line = Text(std::to_string(program.unchanged_count)) + texts::kNotChangedTail;
  if (program.listing_incomplete) line = line + texts::kLeftOutTail;
  return line + texts::kSeeAbove;
}

// Steps 15 to 21: one pass for every item of the listing.
void process_listing(Program& program, Runtime& runtime, Steps& step) {
  Console& console = runtime.console();
  FileServices& files = runtime.files();
  while (!step(15, [&] { return files.at_end(1); })) {
    step(16, [&] { program.archive_name = files.read_item(1); });
    step(17, [&] { console.set_colour(3, 0); });
    step(18, [&] { console.print_line(Text(texts::kPassHead) + program.archive_name); });
    step(19, [&] {
      NotChangedColour colour(console);
      const int status = runtime.commands().run(archiver_command(program));
      if (status != 0) note_unchanged_archive(program, console, status);
    });
    step(20, [&] { program.processed_count = program.processed_count + 1; });
  }
}

}  // namespace

Text command_tail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    // Comparing addresses finds the first argument by place, not by value, so an equal argument
    // later on still gets its blank.
    if (&argument != &arguments.front()) tail += ' ';
    tail += argument;
  }
  // The length 2 is given because the set contains a NUL, at which a view made from the bare
  // literal would stop. With neither character present, the whole tail is kept.
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  tail.erase(0, tail.find_first_not_of(' '));
  return Text(ascii_upper(tail));
}

void run_batch(Program& program, Runtime& runtime) {
  Steps step(runtime.errors(), routines::kBatch);
  Console& console = runtime.console();
  FileServices& files = runtime.files();

  step(1, [&] { program.comment_spec = command_tail(program.arguments); });
  step(2, [&] {
    runtime.errors().install_recovery([&] { recover_from_error(program, runtime); });
    runtime.errors().install_subjects(
        [&](StepId id, ErrorCode code) { return step_subject(program, runtime, id, code); });
  });
  step(3, [&] { console.set_colour(4, 0); });
  step(4, [&] { console.print_line(texts::kBannerTitle); });
  step(5, [&] { console.print_line(texts::kBannerAuthor); });
  step(6, [&] { console.print_line(""); });
  if (step(7, [&] { return ends_in_switch(program.comment_spec); })) {
    step(8, [&] { program.recurse_switch = texts::kSwitch; });
    step(9, [&] {
      program.comment_spec =
          program.comment_spec.first(static_cast<long>(program.comment_spec.length()) - 2);
    });
  }
  step(10, [&] { check_comment_file(program, runtime); });
  // A listing that the interpreter could not write in full fails this step;
  // one that leaves some archives out serves the others, and the run ends
  // as one in which archives were not changed.
  // Only this run lists into the current directory, and reads and deletes
  // the very listing that its command wrote.
  step(11, [&] {
    NotChangedColour colour(console);
    files.hold_current_directory(current_directory_text(runtime));
    const int status = runtime.commands().run(listing_command(program));
    program.listing_incomplete = !require_whole_listing(status);
    if (program.listing_incomplete) note_incomplete_listing(console);
    files.note_listing(texts::kListingFile);
  });
  step(12, [&] { files.open_listing(texts::kListingFile); });
  step(13, [&] { console.clear_screen(); });
  step(14, [&] { runtime.commands().run(display_command(program)); });
  process_listing(program, runtime, step);
  step(22, [&] { files.close_listing(1); });
  step(23, [&] { files.delete_file(texts::kListingFile); });
  step(24, [&] { console.print_line(""); });
  step(25, [&] { console.set_colour(12, 0); });
  step(26, [&] {
    console.print_line(Text(texts::kSummaryHead) + number_text(program.processed_count) +
                       texts::kSummaryTail);
  });
  step(27, [&] { console.print_line(closing_line(program)); });
  step(28, [&] { console.set_colour(7, 0); });
  step(29, [&] { console.print_line(""); });
  step.last(30, [&] {
    if (program.unchanged_count > 0 || program.listing_incomplete) {
      runtime.errors().end_with_archives_unchanged();
    }
    runtime.errors().end_program();
  });
}

int run_querno(int argc, char** argv, platform::CommandInterpreter* interpreter) {
  // Before anything allocates: from here on memory that runs out ends the
  // program with its report.
  end_out_of_memory_through(nullptr);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const std::optional<int> status = answer_conventional_option(args, kHelp)) return *status;
  std::unique_ptr<Runtime> runtime = Runtime::make_posix(interpreter);
  if (runtime == nullptr) return ErrorLayer::kStatusInternal;
  Program program;
  program.arguments.assign(argv + 1, argv + argc);
  return runtime->errors().run_program([&] { run_batch(program, *runtime); });
}

}  // namespace querno
