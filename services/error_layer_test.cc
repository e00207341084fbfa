/*
 * Drives the error layer through small made-up programs and checks how failures are delivered,
 * retried and turned into an exit status. A test hands run_program() a lambda whose steps raise
 * codes, while a RecordingEnd stands where the real files, console and keyboard would be. The ends
 * leave by an exception that run_program() catches, so the test goes on afterwards and compares
 * the status with what was recorded. A table of cases sends the different ends through one shared
 * body. Exhausted memory ends the process itself, so it is tested in a child process, and the
 * plain text functions are tested without a layer.
 */
#include "services/error_layer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "services/testing/recording_end.h"

namespace querno {
namespace {

using ::testing::ElementsAre;

// gtest builds a new fixture for each test, so no failure code, installed recovery or recorded
// output carries over from one test to the next.
class ErrorLayerTest : public ::testing::Test {
 protected:
  int run(const std::function<void()>& program) { return layer.run_program(program); }

  // Must stay declared before `layer`, which keeps a reference to it: members are built in this
  // order and destroyed in the reverse one.
  RecordingEnd end;
  ErrorLayer layer{end};
};

// The layer sets no limit on retries. The body raises on attempts 1 to 5 and succeeds on attempt
// 6, which makes five deliveries and six attempts, and the run still ends with status 0.
TEST_F(ErrorLayerTest, StepThatKeepsFailingIsDeliveredAfterEveryRetry) {
  int attempts = 0;
  std::vector<ErrorCode> seen;
  int status = run([&] {
    layer.install_recovery([&] {
      seen.push_back(layer.error_code());
      layer.retry_failed_step();
    });
    layer.run_step({1, 23}, [&] {
      if (++attempts < 6) raise_error(codes::kPermissionDenied);
    });
    // Checked inside the program, right after the step returns: the retry must already have
    // cleared the code and the active flag, or the next failure would count as one inside the
    // recovery and be fatal.
    EXPECT_EQ(layer.error_code(), 0);
    EXPECT_FALSE(layer.recovery_active());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(attempts, 6);
  // Parentheses matter here: they build five copies of the code, where braces would build a list
  // of the two values 5 and the code.
  EXPECT_EQ(seen, std::vector<ErrorCode>(5, codes::kPermissionDenied));
  EXPECT_EQ(end.pauses, 0);
  EXPECT_EQ(end.output, "");
}

TEST_F(ErrorLayerTest, ErrorCodeIsZeroBeforeFirstFailureAndAfterRetry) {
  std::vector<ErrorCode> codes_seen;
  run([&] {
    codes_seen.push_back(layer.error_code());
    layer.install_recovery([&] {
      codes_seen.push_back(layer.error_code());
      layer.retry_failed_step();
    });
    // Lives outside the step because a retry runs the body again from its start; a flag inside it
    // would be reset and the step would fail for ever.
    bool failed = false;
    layer.run_step({1, 5}, [&] {
      if (!failed) {
        failed = true;
        raise_error(codes::kFileNotFound);
      }
    });
    codes_seen.push_back(layer.error_code());
  });
  EXPECT_THAT(codes_seen, ElementsAre(0, codes::kFileNotFound, 0));
}

// The failure belongs to the innermost step, 2:9, whose own run_step() catches it. The outer step
// 1:10 therefore never sees it and is not restarted, which is why "colour" appears once in the
// trace although "probe" appears twice.
TEST_F(ErrorLayerTest, RetryRunsTheFailedInnerStepThenTheRestOfBothRoutines) {
  std::vector<std::string> trace;
  std::string spec = "MISSING";
  auto inner = [&] {
    layer.run_step({2, 8}, [&] { trace.push_back("colour"); });
    layer.run_step({2, 9}, [&] {
      trace.push_back("probe " + spec);
      if (spec == "MISSING") raise_error(codes::kFileNotFound);
    });
    layer.run_step({2, 10}, [&] { trace.push_back("after probe"); });
  };
  run([&] {
    layer.install_recovery([&] {
      // The recovery has to change what the step depends on before it retries; the lambdas share
      // `spec` by reference, so the second probe sees the new name.
      spec = "CMT.TXT";
      layer.retry_failed_step();
    });
    layer.run_step({1, 10}, inner);
    layer.run_step({1, 11}, [&] { trace.push_back("listing"); });
  });
  EXPECT_THAT(trace,
              ElementsAre("colour", "probe MISSING", "probe CMT.TXT", "after probe", "listing"));
  // The retry clears the error code but leaves the address of the last delivered failure in place.
  EXPECT_EQ(layer.failed_step().routine, 2);
  EXPECT_EQ(layer.failed_step().step, 9);
}

TEST_F(ErrorLayerTest, FailureInsideRecoveryIsFatalAndNeverRecoveredTwice) {
  int deliveries = 0;
  int status = run([&] {
    layer.install_recovery([&] {
      ++deliveries;
      // Raised while the recovery is still handling step 1:10, so it is not delivered again,
      // although its code is recoverable. The fatal end leaves from here, the retry below is not
      // reached, and the report gives this step's address, 0002:0009.
      layer.run_step({2, 9}, [] { raise_error(codes::kFileNotFound); });
      layer.retry_failed_step();
    });
    layer.run_step({1, 10}, [] { raise_error(codes::kFileNotFound); });
  });
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(end.output,
            "\r\nFile not found in line 0 of module QUERNO   at address 0002:0009\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(end.pauses, 1);
  EXPECT_EQ(status, codes::kFileNotFound);
  // One close and one hand-back show that the nested failure passes through the common end once,
  // not once per open step.
  EXPECT_EQ(end.closes, 1);
  EXPECT_EQ(end.hand_backs, 1);
}

TEST_F(ErrorLayerTest, RetryWithoutFailureRaisesResumeWithoutErrorWhichIsDelivered) {
  std::vector<ErrorCode> seen;
  run([&] {
    layer.install_recovery([&] {
      seen.push_back(layer.error_code());
      layer.end_program();
    });
    // With no failure being handled, the retry itself raises code 20. The call stands inside a
    // step so that run_step() can catch that code and deliver it; the recovery then ends the
    // program, since another retry would only raise it again.
    layer.run_step({1, 3}, [&] { layer.retry_failed_step(); });
  });
  EXPECT_THAT(seen, ElementsAre(codes::kResumeWithoutError));
}

TEST_F(ErrorLayerTest, FailureBeforeInstallIsFatal) {
  // No step surrounds the failure, so run_program() catches it and the report shows the address
  // 0000:0000. The status is the code itself because it fits in 1..255.
  int status = run([] { raise_error(codes::kIllegalFunctionCall); });
  EXPECT_EQ(end.output,
            "\r\nIllegal function call in line 0 of module QUERNO   at address 0000:0000\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(status, codes::kIllegalFunctionCall);
}

// One row of the table below: how the program ends, whether input or output is redirected, and
// what must be recorded. `ended_as_signal` comes last and has a default, so rows without a signal
// can leave it out.
struct EndCase {
  const char* name;
  std::function<void(ErrorLayer&)> end;
  bool redirected;
  int status;
  int pauses;
  std::string output;
  // The lines on standard error: one for every end with a failure.
  std::vector<std::string> notices;
  int ended_as_signal = 0;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ProgramEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndTest, StatusPauseAndOutput) {
  RecordingEnd end;
  end.redirected = GetParam().redirected;
  ErrorLayer layer(end);
  int status = layer.run_program([&] {
    // Installed before the case runs, so a recoverable code raised in a step ends without report
    // or pause unless the row replaces this routine.
    layer.install_recovery([&] { layer.end_after_unhandled_failure(); });
    GetParam().end(layer);
  });
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(end.pauses, GetParam().pauses);
  EXPECT_EQ(end.output, GetParam().output);
  EXPECT_EQ(end.hand_backs, 1);
  EXPECT_EQ(end.notices, GetParam().notices);
  EXPECT_EQ(end.ended_as_signal, GetParam().ended_as_signal);
}

// A std::string rather than a literal, so that rows can join it to a literal with +.
const std::string kPause = "\r\nHit any key to return to system\r\n";

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEndTest,
    ::testing::Values(
        EndCase{"Normal", [](ErrorLayer& l) { l.end_program(); }, false, 0, 0, "", {}},
        EndCase{"ArchivesUnchanged",
                [](ErrorLayer& l) { l.end_with_archives_unchanged(); },
                false,
                1,
                0,
                "",
                {}},
        EndCase{"SignalDuringACommand",
                [](ErrorLayer& l) { l.end_by_signal(15); },
                false,
                143,
                0,
                "",
                {},
                15},
        EndCase{"Break",
                [](ErrorLayer& l) { l.end_by_break(); },
                false,
                130,
                1,
                "*Break*" + kPause,
                {"stopped by the break key (Ctrl-C)"}},
        EndCase{"BreakRedirected",
                [](ErrorLayer& l) { l.end_by_break(); },
                true,
                130,
                0,
                "*Break*",
                {"stopped by the break key (Ctrl-C)"}},
        EndCase{"UnprintableCode1",
                [](ErrorLayer& l) {
                  // An empty routine counts as none installed, which makes even a recoverable code
                  // fatal and brings out the report.
                  l.install_recovery(nullptr);
                  // The step 0:0 has no address worth naming, so the expected notice has no "step
                  // ..." in front.
                  l.run_step({}, [] { raise_error(1); });
                },
                true,
                1,
                0,
                "\r\nUnprintable error in line 0 of module QUERNO   at address 0000:0000\r\n",
                {"Unprintable error (1)"}},
        EndCase{
            "UnprintableCode77",
            [](ErrorLayer& l) {
              l.install_recovery(nullptr);
              // Addresses are written in hexadecimal: step 19 is 1 * 16 + 3, hence 0001:0013 in
              // both the report and the notice.
              l.run_step({1, 19}, [] { raise_error(77); });
            },
            false,
            77,
            1,
            "\r\nUnprintable error in line 0 of module QUERNO   at address 0001:0013\r\n" + kPause,
            {"step 0001:0013: Unprintable error (77)"}},
        EndCase{"UsageBranchEndsWithTheCodeAndNoPause",
                [](ErrorLayer& l) {
                  // Goes to the recovery that the shared body installed, which gives up: the
                  // status is the code, 64, with no report and no pause even though the console is
                  // not redirected.
                  l.run_step({1, 19}, [] { raise_error(64); });
                },
                false,
                64,
                0,
                "",
                {"step 0001:0013: Bad file name (64)"}},
        EndCase{"NamedByTheSubjects",
                [](ErrorLayer& l) {
                  l.install_subjects([](StepId id, ErrorCode code) {
                    // Answers only for this step and code, so the expected notice also shows that
                    // both arguments reach the routine.
                    return id.step == 19 && code == 64 ? "/S COMMENT.FIL" : "";
                  });
                  l.run_step({1, 19}, [] { raise_error(64); });
                },
                true,
                64,
                0,
                "",
                {"/S COMMENT.FIL: Bad file name (64)"}},
        EndCase{"FailureInsideTheRecoveryAfterTheOneItAnswers",
                [](ErrorLayer& l) {
                  // Captured by reference and changed during the recovery. The first notice must
                  // still say NOPE.TXT, which holds only because the layer builds that line when
                  // it delivers the failure, not when the program ends.
                  std::string name = "NOPE.TXT";
                  l.install_subjects([&name](StepId, ErrorCode) { return name; });
                  l.install_recovery([&] {
                    name = "TYPED.TXT";
                    l.run_step({2, 9}, [] { raise_error(53); });
                  });
                  l.run_step({2, 9}, [] { raise_error(53); });
                },
                true,
                53,
                0,
                "\r\nFile not found in line 0 of module QUERNO   at address 0002:0009\r\n",
                {"NOPE.TXT: File not found (53)", "TYPED.TXT: File not found (53)"}},
        EndCase{"InternalFailure",
                [](ErrorLayer& l) {
                  // 0x9000 is above 255, so it skips the installed recovery. It does not fit an
                  // exit status either, which becomes 255, and the notice shows it in hexadecimal.
                  l.run_step({1, 4}, [] { raise_error(codes::kStringSpaceCorrupt); });
                },
                false,
                255,
                1,
                "\r\nString space corrupt in line 0 of module QUERNO   at address 0001:0004\r\n" +
                    kPause,
                {"step 0001:0004: String space corrupt (0x9000)"}},
        EndCase{"EnvironmentFailureHasNoLocationAndNoPause",
                [](ErrorLayer& l) {
                  // Also above 255, but an environment failure: the report is the bare text
                  // without an address, and there is no pause although the console is there to
                  // wait at.
                  l.run_step({1, 4}, [] { raise_error(codes::kMemoryArenaError); });
                },
                false,
                255,
                0,
                "\r\nDOS memory-arena error\r\n",
                {"step 0001:0004: DOS memory-arena error (0x9803)"}}),
    [](const ::testing::TestParamInfo<EndCase>& param_info) { return param_info.param.name; });

TEST_F(ErrorLayerTest, ARequestToEndStopsTheRunBeforeItsNextStep) {
  std::vector<int> steps_run;
  int status = run([&] {
    layer.run_step({1, 1}, [&] {
      steps_run.push_back(1);
      // Sets the waiting request directly, so no real signal is sent. The running step still
      // finishes; run_step() asks before the next one, and step 1:2 does not start.
      end.stop_request = SIGTERM;
    });
    layer.run_step({1, 2}, [&] { steps_run.push_back(2); });
  });
  EXPECT_EQ(steps_run, std::vector<int>{1});
  // SIGTERM is 15, so the status is 128 + 15 = 143.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(end.ended_as_signal, SIGTERM);
  EXPECT_EQ(end.notices, std::vector<std::string>{
                             "stopped by signal 15 (Terminated) before the end of the run"});
  EXPECT_EQ(end.closes, 1);
  EXPECT_EQ(end.pauses, 0);
  EXPECT_EQ(end.hand_backs, 1);
}

// Once the program is ending (its files closed, the end pause), the end goes
// on; the signal then ends the program, and its line says so.
TEST_F(ErrorLayerTest, ARequestToEndWhileEndingEndsTheProgramAfterTheEnd) {
  run([&] {
    layer.run_step({1, 1}, [&] {
      // No further step starts between this request and the end, so the check in run_step() cannot
      // pick it up; the common end has to find it.
      end.stop_request = SIGHUP;
      layer.end_program();
    });
  });
  EXPECT_EQ(end.ended_as_signal, SIGHUP);
  EXPECT_THAT(end.notices, ElementsAre("stopped by signal 1 (Hangup) at the end of the run"));
  EXPECT_EQ(end.hand_backs, 1);
}

TEST_F(ErrorLayerTest, RedirectedInputOrOutputGetsTheReportWithoutPause) {
  end.redirected = true;
  run([] { raise_error(codes::kFileNotFound); });
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text.
  EXPECT_EQ(end.output.rfind("\r\nFile not found in line 0", 0), 0u);
  EXPECT_EQ(end.pauses, 0);
}

TEST_F(ErrorLayerTest, FailureWhileClosingFilesAtTheEndIsIgnored) {
  // Makes closing the files fail during the common end; the status must stay 0 and the console
  // must still be handed back.
  end.close_fails = true;
  int status = run([&] { layer.end_program(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(end.output, "");
  EXPECT_EQ(end.hand_backs, 1);
}

TEST_F(ErrorLayerTest, ParseFailureIsReturnedNotDelivered) {
  int deliveries = 0;
  std::optional<ErrorCode> caught;
  run([&] {
    // Only counts and does not leave as a recovery must, which is enough here because it is
    // expected not to run.
    layer.install_recovery([&] { ++deliveries; });
    caught = layer.catch_parse_failure([] { raise_error(codes::kOutOfStringSpace); });
  });
  // An empty optional compares unequal to any code, so this also fails when nothing was caught.
  EXPECT_EQ(caught, codes::kOutOfStringSpace);
  EXPECT_EQ(deliveries, 0);
}

// Memory that runs out ends the program from the allocator, inside a step or
// outside one: the services let go first, then the report (standard output
// is standard error here) and the line, and the status is 255.
TEST(OutOfMemoryTest, EndsAtOnceWithTheReportAndTheLine) {
  // Makes the child process start the test binary afresh instead of only forking, which is the
  // dependable choice when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A regular expression, hence the escaped parentheses. The anchors at both ends allow no other
  // output and fix the order: release, report, notice.
  const std::string expected =
      "^released\r\nOut of memory\r\nquerno: no memory is left for the run: Out of memory "
      "\\(0x9802\\)\n$";
  const std::function<void(ErrorLayer&)> ends[] = {
      [](ErrorLayer& layer) {
        // Calls the installed new-handler directly, as a failing operator new would, so the test
        // need not use up real memory. The handler ends the process and does not return into the
        // step.
        layer.run_step({1, 16}, [] { std::get_new_handler()(); });
      },
      // A std::bad_alloc that something else throws ends the run alike.
      [](ErrorLayer&) { throw std::bad_alloc(); },
  };
  for (const auto& end_of_memory : ends) {
    // Runs the block in a child process, so the handler and the redirected output do not touch the
    // test process. EXPECT_EXIT matches standard error alone, which is why standard output is
    // joined to it first.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          RecordingEnd end;
          ErrorLayer layer(end);
          end_out_of_memory_through(&end);
          layer.run_program([&] { end_of_memory(layer); });
        },
        ::testing::ExitedWithCode(255), expected);
  }
}

TEST(FailureNoticeTest, NamesTheSubjectTheTextAndTheCode) {
  EXPECT_EQ(failure_notice("NOPE.TXT", 53), "NOPE.TXT: File not found (53)");
  // With an empty subject the colon goes too, leaving no stray separator at the start.
  EXPECT_EQ(failure_notice("", 77), "Unprintable error (77)");
  // Codes up to 255 are written in decimal, larger ones in hexadecimal with 0x.
  EXPECT_EQ(failure_notice("step 0001:0004", codes::kOutOfStackSpace),
            "step 0001:0004: Out of stack space (0x9007)");
}

TEST(ErrorTextTest, TableAndUnprintableCodes) {
  EXPECT_EQ(error_text(53), "File not found");
  EXPECT_EQ(error_text(75), "Path/File access error");
  // 255 is the highest recoverable code and has no row of its own, so it gets the general text.
  EXPECT_EQ(error_text(255), "Unprintable error");
  for (ErrorCode code : {1, 8, 60, 65, 77, 254}) EXPECT_EQ(error_text(code), "Unprintable error");
}

}  // namespace
}  // namespace querno
