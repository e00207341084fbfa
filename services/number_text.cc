// number_text in its two forms: integers, and single-precision numbers with
// seven significant digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/console.h"

namespace querno {
namespace {

constexpr int kKeptDigits = 7;
constexpr int kLongestFixedExponent = 7;

// The significant digits of `magnitude` (> 0), rounded to nearest at 16
// digits, and the power of ten of the first one.
struct Digits {
  std::string digits;
  int first_exponent = 0;
};

Digits sixteen_digits(double magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);
  std::string text(buffer);
  std::size_t e = text.find('e');
  Digits result;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') result.digits.push_back(text[i]);
  }
  result.first_exponent = std::atoi(text.c_str() + e + 1);
  return result;
}

// Cuts to seven digits, raising the last kept one when the first cut-off
// digit is 5 or more, and drops the zeros at the end.
Digits seven_digits(Digits all) {
  bool raise = all.digits[kKeptDigits] >= '5';
  all.digits.resize(kKeptDigits);
  for (int i = kKeptDigits - 1; raise && i >= 0; --i) {
    raise = all.digits[static_cast<std::size_t>(i)] == '9';
    all.digits[static_cast<std::size_t>(i)] =
        raise ? '0' : static_cast<char>(all.digits[static_cast<std::size_t>(i)] + 1);
  }
  if (raise) {
    all.digits.insert(all.digits.begin(), '1');
    all.digits.pop_back();
    ++all.first_exponent;
  }
  while (all.digits.size() > 1 && all.digits.back() == '0') all.digits.pop_back();
  return all;
}

std::string exponent_form(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text.append(".").append(digits, 1);
  text += exponent < 0 ? "E-" : "E+";
  std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < 2) magnitude.insert(magnitude.begin(), '0');
  return text + magnitude;
}

// n digits whose last one has the power of ten `last_exponent`.
std::string fixed_form(const std::string& digits, int last_exponent) {
  int n = static_cast<int>(digits.size());
  int before_point = n + last_exponent;
  if (before_point >= n)
    return digits + std::string(static_cast<std::size_t>(before_point - n), '0');
  std::string text;
  if (before_point > 0) {
    auto point = static_cast<std::size_t>(before_point);
    return text.append(digits, 0, point).append(".").append(digits, point);
  }
  return text.append(".").append(static_cast<std::size_t>(-before_point), '0').append(digits);
}

}  // namespace

Text number_text(std::int64_t value) {
  if (value < 0) return Text(std::to_string(value));
  std::string text(1, ' ');
  return Text(text.append(std::to_string(value)));
}

Text number_text(float value) {
  double exact = static_cast<double>(value);
  std::string sign = std::signbit(exact) && exact != 0 ? "-" : " ";
  if (exact == 0) return Text(" 0");
  // No count of this program gets there; the text only has to be sound.
  if (std::isnan(exact)) return Text(" NAN");
  if (std::isinf(exact)) return Text(sign + "INF");
  Digits kept = seven_digits(sixteen_digits(std::fabs(exact)));
  int n = static_cast<int>(kept.digits.size());
  int last_exponent = kept.first_exponent - (n - 1);
  bool fixed = last_exponent >= -kLongestFixedExponent && last_exponent <= kLongestFixedExponent &&
               n + last_exponent <= kKeptDigits;
  if (fixed) return Text(sign + fixed_form(kept.digits, last_exponent));
  return Text(sign + exponent_form(kept.digits, kept.first_exponent));
}

}  // namespace querno
