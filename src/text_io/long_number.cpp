/*
 * Condenses a number value that arrives one character at a time: syntax() repeats the
 * number-syntax test with flags in place of early returns, and form() walks the parts of the
 * accepted form, recording the sign, significant digits and exponent. reduced() checks these
 * results in the order parse_real applies its own tests, so the short text it builds fails or
 * converts the same way.
 */
#include "text_io/long_number.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "text_io/number_scan.hpp"

namespace vox {

std::string LongNumber::reduced() const {
  const std::size_t s = (head_[0] == '+' || head_[0] == '-') ? 1 : 0;
  const char c0 = lower(head_[0]);
  const char l1 = lower(head_[1]);
  const char ls = lower(head_[s]);
  if (c0 == '\'' || c0 == '"' || c0 == 't' || c0 == 'f' ||
      (c0 == '.' && (l1 == 't' || l1 == 'f')) || ls == 'i' || ls == 'n') {
    // The value is longer than any word parse_real accepts, so its first characters followed by Z
    // fail those early checks as the whole value does.
    return head_ + "Z";  // a conversion failure like the whole value
  }
  // Z is outside the number syntax, so the short value fails the syntax test as the whole one did.
  if (syntax_failed_ || !digit_ || prev_sign_) return "Z";  // a syntax failure
  const bool complete =
      (part_ == Part::Integer || part_ == Part::Fraction || part_ == Part::ExponentDigits) &&
      mantissa_digits_ > 0;
  // For "5e", the short value "1e" has a digit with a letter after it, yet no exponent digits.
  if (!complete) return "1e";  // passes the syntax test, fails the conversion
  std::string out = negative_ ? "-" : "";
  if (part_ == Part::Integer && significant_ <= kKeptDigits) {
    // A whole number stays whole, so that integer targets read it alike.
    out += digits_.empty() ? "0" : digits_;
    return out;
  }
  if (digits_.empty()) return out + "0.0";
  // 0.<digits> times ten to the power of the point's place plus the
  // exponent; far beyond the range of doubles any exponent reads alike.
  const std::int64_t place =
      integer_significant_ - (integer_significant_ == 0 ? fraction_zeros_ : 0);
  // For 0.00123, no integer digits and two fraction zeros give place -2, so the result is
  // 0.123e-2.
  std::int64_t e = place + (exponent_negative_ ? -exponent_ : exponent_);
  e = std::clamp<std::int64_t>(e, -1000000, 1000000);
  out += "0.";
  out += digits_;
  // A trailing 1 keeps the rounding effect of the nonzero digits dropped beyond the kept ones.
  if (sticky_) out += '1';
  out += 'e';
  out += std::to_string(e);
  return out;
}

void LongNumber::syntax(char c) {
  if (is_digit(c)) {
    digit_ = true;
    prev_sign_ = false;
  } else if (c == '+' || c == '-') {
    if (prev_sign_) syntax_failed_ = true;
    prev_sign_ = true;
  } else if (c == '.') {
    if (++points_ > 1) syntax_failed_ = true;
    prev_sign_ = false;
  } else if (is_exponent_letter(c)) {
    if (++letters_ > 1 || !digit_) syntax_failed_ = true;
    prev_sign_ = false;
  } else {
    syntax_failed_ = true;
  }
}

void LongNumber::form(char c) {
  const bool d = is_digit(c);
  const bool sign = c == '+' || c == '-';
  switch (part_) {
    case Part::Start:
      if (sign) {
        negative_ = c == '-';
        part_ = Part::Integer;
      } else if (d) {
        part_ = Part::Integer;
        mantissa_digit(c, false);
      } else if (c == '.') {
        part_ = Part::Fraction;
      } else {
        part_ = Part::Bad;
      }
      break;
    case Part::Integer:
    case Part::Fraction:
      if (d) {
        mantissa_digit(c, part_ == Part::Fraction);
      } else if (c == '.' && part_ == Part::Integer) {
        part_ = Part::Fraction;
      } else if (is_exponent_letter(c)) {
        part_ = Part::ExponentLetter;
      } else if (sign) {
        exponent_negative_ = c == '-';
        part_ = Part::ExponentSign;
      } else {
        part_ = Part::Bad;
      }
      break;
    case Part::ExponentLetter:
      if (sign) {
        exponent_negative_ = c == '-';
        part_ = Part::ExponentSign;
      } else if (d) {
        exponent_digit(c);
      } else {
        part_ = Part::Bad;
      }
      break;
    case Part::ExponentSign:
    case Part::ExponentDigits:
      if (d) {
        exponent_digit(c);
      } else {
        part_ = Part::Bad;
      }
      break;
    case Part::Bad:
      break;
  }
}

void LongNumber::mantissa_digit(char c, bool fraction) {
  ++mantissa_digits_;
  // Leading zeros are not significant; after the point they only move the point's place.
  if (significant_ == 0 && c == '0') {
    if (fraction) ++fraction_zeros_;
    return;
  }
  if (!fraction) ++integer_significant_;
  if (significant_ < kKeptDigits) {
    digits_.push_back(c);
  } else if (c != '0') {
    sticky_ = true;
  }
  ++significant_;
}

void LongNumber::exponent_digit(char c) {
  part_ = Part::ExponentDigits;
  // Stops growing at the limit; one more step from below it stays under about 1e16, inside int64.
  if (exponent_ < kExponentLimit) exponent_ = exponent_ * 10 + (c - '0');
}

}  // namespace vox
