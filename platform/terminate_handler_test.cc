/*
 * Runs the handler in a death test's child process, since it ends in abort(), and matches its
 * whole standard error; the patterns begin with the executable's name, so renaming that breaks
 * them.
 */
#include "platform/terminate_handler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace querno::platform {
namespace {

TEST(EndOnUncaughtException, NamesTheExceptionsTextAndAborts) {
  EXPECT_EXIT(
      {
        try {
          throw std::runtime_error("the table ran out");
        } catch (...) {
          // Called inside the catch block, where std::current_exception() still gives the
          // exception.
          end_on_uncaught_exception();
        }
      },
      testing::KilledBySignal(SIGABRT),
      "^platform_terminate_test: internal failure: an exception was not caught: the table ran "
      "out\n$");
}

TEST(EndOnUncaughtException, WithoutAnExceptionSaysSoAndAborts) {
  EXPECT_EXIT(end_on_uncaught_exception(), testing::KilledBySignal(SIGABRT),
              "^platform_terminate_test: internal failure: an exception was not caught\n$");
}

TEST(EndOnUncaughtException, AnExceptionOfNoStandardTypeIsNamedByNothing) {
  EXPECT_EXIT(
      {
        try {
          // An int is no std::exception, so the handler's catch-all takes it and adds no text.
          throw 42;
        } catch (...) {
          end_on_uncaught_exception();
        }
      },
      testing::KilledBySignal(SIGABRT),
      "^platform_terminate_test: internal failure: an exception was not caught\n$");
}

}  // namespace
}  // namespace querno::platform
