/*
 * Checks the exact text of integers and floats, in which a blank takes the place of the minus sign
 * when the value is not negative.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "services/console.h"

namespace querno {
namespace {

TEST(NumberTextTest, IntegersHaveASignPosition) {
  struct Case {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {3, " 3"},
      {53, " 53"},
      {-5, "-5"},
      {-32768, "-32768"},
      {32767, " 32767"},
      {2147483647, " 2147483647"},
      {-2147483648LL, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), Text(c.text)) << c.value;
  // int converts to int64_t and to float equally well, so this checks that a plain int still finds
  // an integer form.
  EXPECT_EQ(number_text(int{-1}), Text("-1"));
}

// Fixed form needs at most seven places before the point and a last digit no lower than the power
// -7: 10000000 has eight places and 0.00000001 ends at -8, so both take the exponent. Of 16777216
// the digits 1677721 are kept, and the cut-off 6 raises the last one to 2.
TEST(NumberTextTest, SinglePrecisionWithSevenSignificantDigits) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {3.0f, " 3"},
      {100.0f, " 100"},
      {1234567.0f, " 1234567"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {2.5f, " 2.5"},
      {-2.5f, "-2.5"},
      {0.5f, " .5"},
      {-0.000123f, "-.000123"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {0.012345678f, " 1.234568E-02"},
      // A float that is not exactly a short decimal still prints as one.
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      // A run of nines raised into the next power of ten.
      {0.0099999998f, " .01"},
      {9999999.0f, " 9999999"},
      {99999999.0f, " 1E+08"},
      {123.456f, " 123.456"},
      {1e38f, " 1E+38"},
      {-1.5e-20f, "-1.5E-20"},
      {1e-40f, " 9.999946E-41"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value).bytes(), c.text) << c.value;
}

// The first digit cut off is 4 in both, after 3.402823 and after 1.401298, so nothing is raised.
TEST(NumberTextTest, LargestAndSmallestFloats) {
  EXPECT_EQ(number_text(std::numeric_limits<float>::max()).bytes(), " 3.402823E+38");
  EXPECT_EQ(number_text(std::numeric_limits<float>::denorm_min()).bytes(), " 1.401298E-45");
}

TEST(NumberTextTest, InfinityAndNotANumberGiveAText) {
  EXPECT_EQ(number_text(std::numeric_limits<float>::infinity()).bytes(), " INF");
  EXPECT_EQ(number_text(-std::numeric_limits<float>::infinity()).bytes(), "-INF");
  EXPECT_EQ(number_text(std::numeric_limits<float>::quiet_NaN()).bytes(), " NAN");
}

}  // namespace
}  // namespace querno
