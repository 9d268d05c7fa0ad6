#pragma once
// The summary through which the free-form reader streams a value too long to
// hold whole.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vox {

// A value longer than kLongValue bytes is never held whole: its characters
// stream through this summary, which keeps what number targets decide on —
// the first characters, the syntax test, the form the conversion accepts,
// the significant digits up to a limit (beyond it only whether any is
// nonzero) and the decimal exponent. reduced() is a short value that every
// number target reads exactly as it would read the whole one: the same
// failure, or the same double (correct rounding needs no more than 800
// significant digits and whether anything nonzero follows them) and the same
// integer. A text target refuses any such value (it exceeds kMaxTextValue).
class LongNumber {
 public:
  void feed(char c) {
    if (head_.size() < 3) head_.push_back(c);
    syntax(c);
    form(c);
  }

  // Whether further characters can change nothing: the syntax test has
  // failed and the first characters are known.
  bool decided() const { return syntax_failed_ && head_.size() == 3; }

  // A short value that every number target reads as it would read the whole one.
  std::string reduced() const;

 private:
  static constexpr std::size_t kKeptDigits = 800;
  static constexpr std::int64_t kExponentLimit = 1000000000000000;  // saturates here

  enum class Part { Start, Integer, Fraction, ExponentLetter, ExponentSign, ExponentDigits, Bad };

  // The number-syntax test, character by character.
  void syntax(char c);

  // The form the conversion accepts: [sign] digits [. digits] and an
  // optional exponent ((E|D|Q) [sign] digits, or sign digits).
  void form(char c);

  void mantissa_digit(char c, bool fraction);

  void exponent_digit(char c);

  std::string head_;  // the first three characters
  bool digit_ = false, prev_sign_ = false, syntax_failed_ = false;
  int points_ = 0, letters_ = 0;
  Part part_ = Part::Start;
  bool negative_ = false;
  std::size_t mantissa_digits_ = 0;       // mantissa digits, zeros included
  std::size_t significant_ = 0;           // from the first nonzero one on
  std::int64_t integer_significant_ = 0;  // of them, before the point
  std::int64_t fraction_zeros_ = 0;       // zeros after the point before the first nonzero digit
  std::string digits_;                    // the first kKeptDigits significant digits
  bool sticky_ = false;                   // a nonzero digit beyond them
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;
};

}  // namespace vox
