#include "text_io/number_scan.hpp"

#include <locale.h>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace vox {

namespace {

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The syntax test of a value for a number target: only digits, signs, the
// point and exponent letters, at least one digit, no two signs in a row, no
// second point or exponent letter, no exponent letter before a digit, no sign
// at the end. Returns 0 or kSyntaxError.
int number_syntax(std::string_view v) {
  bool digit = false, prev_sign = false;
  int points = 0, letters = 0;
  for (char c : v) {
    if (is_digit(c)) {
      digit = true;
      prev_sign = false;
    } else if (c == '+' || c == '-') {
      if (prev_sign) return kSyntaxError;
      prev_sign = true;
    } else if (c == '.') {
      if (++points > 1) return kSyntaxError;
      prev_sign = false;
    } else if (is_exponent_letter(c)) {
      if (++letters > 1 || !digit) return kSyntaxError;
      prev_sign = false;
    } else {
      return kSyntaxError;
    }
  }
  if (!digit || prev_sign) return kSyntaxError;
  return 0;
}

// The double nearest to the plain decimal number [first, last) (the form
// -?d*.?d*(e[+-]?d+)?), from glibc's strtod in the C locale, which rounds the
// exact value correctly on every build; libstdc++'s from_chars does not in
// the i386 build, where its arithmetic runs in x87 extended precision and
// rounds twice. Numbers beyond the range of doubles give an infinity or a
// zero with their sign. Returns false when the text is not such a number.
bool correctly_rounded(const char* first, const char* last, double& out) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char buf[128];
  std::string big;  // for very long numbers (rare)
  const std::size_t len = static_cast<std::size_t>(last - first);
  char* text = buf;
  if (len + 1 > sizeof buf) {
    big.resize(len + 1);
    text = big.data();
  }
  std::memcpy(text, first, len);
  text[len] = '\0';
  char* end = nullptr;
  const double v = ::strtod_l(text, &end, c_locale);
  if (end != text + len) return false;
  out = v;
  return true;
}

// Converts a value that passed the syntax test. The accepted form is
// [sign] digits [. digits] [(E|D|Q) [sign] digits | sign digits], with at
// least one mantissa digit. Returns 0 or kConversionError.
int convert_number(std::string_view v, double& out) {
  char buf[128];
  std::string big;  // for mantissas too long for buf (rare)
  std::size_t i = 0, n = v.size();
  bool negative = false;
  if (i < n && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  std::size_t mant_begin = i;
  std::size_t digits = 0;
  while (i < n && is_digit(v[i])) ++i, ++digits;
  if (i < n && v[i] == '.') {
    ++i;
    while (i < n && is_digit(v[i])) ++i, ++digits;
  }
  if (digits == 0) return kConversionError;
  std::size_t mant_end = i;
  std::size_t exp_begin = n, exp_end = n;
  if (i < n) {
    if (is_exponent_letter(v[i])) ++i;
    exp_begin = i;
    if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
    std::size_t d0 = i;
    while (i < n && is_digit(v[i])) ++i;
    if (i == d0 || i != n) return kConversionError;
    exp_end = n;
  }
  std::size_t len = 1 + (mant_end - mant_begin) + 1 + (exp_end - exp_begin);
  char* p = buf;
  if (len + 1 > sizeof buf) {
    big.resize(len + 1);
    p = big.data();
  }
  char* w = p;
  if (negative) *w++ = '-';
  std::memcpy(w, v.data() + mant_begin, mant_end - mant_begin);
  w += mant_end - mant_begin;
  if (exp_end > exp_begin) {
    *w++ = 'e';
    std::size_t e = exp_begin;
    if (v[e] == '+') ++e;  // the plain form has no plus sign
    std::memcpy(w, v.data() + e, exp_end - e);
    w += exp_end - e;
  }
  if (!convert_plain(p, w, out)) return kConversionError;
  return 0;
}

}  // namespace

// Converts [p, q) when the whole of it has the plain form; numbers that are
// not exact by construction go to the C library. Returns false for anything
// else, which the general path classifies.
bool convert_plain(const char* p, const char* q, double& out) {
  Decimal d;
  if (scan_decimal(p, q, d) != q) return false;
  return exact_double(d, out) || correctly_rounded(p, q, out);
}

// Reads a value for a double target. Returns 0, kSyntaxError or
// kConversionError.
int parse_real(std::string_view v, double& out) {
  if (v.empty()) return kSyntaxError;
  char c0 = v[0];
  if (c0 == '\'' || c0 == '"') return kConversionError;
  char l0 = lower(c0);
  if (l0 == 't' || l0 == 'f') return kConversionError;
  if (c0 == '.' && v.size() > 1 && (lower(v[1]) == 't' || lower(v[1]) == 'f'))
    return kConversionError;
  std::size_t s = (c0 == '+' || c0 == '-') ? 1 : 0;
  if (s < v.size() && (lower(v[s]) == 'i' || lower(v[s]) == 'n')) {
    std::string_view word = v.substr(s);
    bool negative = c0 == '-';
    if (equals_nocase(word, "inf") || equals_nocase(word, "infinity")) {
      out = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
      return 0;
    }
    if (equals_nocase(word, "nan")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return 0;
    }
    return kConversionError;
  }
  // Fast path: the plain forms as they stand.
  {
    const char* first = v.data();
    const char* last = first + v.size();
    if (*first == '+' && v.size() > 1 && first[1] != '-' && first[1] != '+') ++first;
    if (convert_plain(first, last, out)) return 0;
  }
  if (int rc = number_syntax(v)) return rc;
  return convert_number(v, out);
}

// Reads a value for an integer target: a whole number as spelled, or a real
// value cut toward zero. Values beyond 32 bits are conversion failures.
int parse_integer(std::string_view v, std::int32_t& out) {
  if (v.empty()) return kSyntaxError;
  std::size_t s = (v[0] == '+' || v[0] == '-') ? 1 : 0;
  bool whole = s < v.size();
  for (std::size_t i = s; i < v.size() && whole; ++i) whole = is_digit(v[i]);
  if (whole) {
    std::int64_t value = 0;
    for (std::size_t i = s; i < v.size(); ++i) {
      value = value * 10 + (v[i] - '0');
      if (value > std::int64_t{1} << 32) return kConversionError;
    }
    if (v[0] == '-') value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
      return kConversionError;
    out = static_cast<std::int32_t>(value);
    return 0;
  }
  double d;
  if (int rc = parse_real(v, d)) return rc;
  // Cut toward zero first, then test the range: -2147483648.5 gives the
  // smallest integer, 2147483648.0 is beyond it. NaN fails both tests.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return kConversionError;
  out = static_cast<std::int32_t>(d);
  return 0;
}

}  // namespace vox
