#pragma once
// Number scanning and conversion of the free-form reader: the characters that
// end a value, the fast path that converts a plain decimal number exactly in
// one pass, and the general conversions of a value for a double or an integer
// target. Used by the serial reader (freeform_reader.cpp) and the threaded
// reading of grid blocks (threaded_block_read.cpp).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "system/failure.hpp"

// The fast conversion below is exact only when each double operation rounds
// once, to double: no evaluation in a wider format (as x87 code would do).
static_assert(__FLT_EVAL_METHOD__ == 0, "doubles must be evaluated in double precision");

namespace vox {

// Longest value held whole in the window; a longer one (only crafted or
// damaged files have them) streams through LongNumber.
constexpr std::size_t kLongValue = 4096;

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool ends_value(char c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of lookahead the fast conversion of grid values works within.
constexpr std::ptrdiff_t kLookahead = 64;

// Exact powers of ten as doubles: every one up to 1e22 is representable.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether the 8 bytes of v are all decimal digits.
inline bool eight_digits(std::uint64_t v) {
  return ((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
         0x3333333333333333u;
}

// The value of 8 decimal digits loaded from memory in order.
inline std::uint32_t eight_digit_value(const char* p) {
  std::uint8_t d[8];
  std::memcpy(d, p, 8);
  std::uint32_t hi = ((d[0] - 48u) * 10u + (d[1] - 48u)) * 100u + (d[2] - 48u) * 10u + (d[3] - 48u);
  std::uint32_t lo = ((d[4] - 48u) * 10u + (d[5] - 48u)) * 100u + (d[6] - 48u) * 10u + (d[7] - 48u);
  return hi * 10000u + lo;
}

// A plain decimal number as scanned: the value is m times ten to `scale`,
// exactly unless `inexact` (a nonzero digit beyond the 19 that m holds).
struct Decimal {
  std::uint64_t m = 0;
  int count = 0;  // digits taken into m since its first nonzero one
  int scale = 0;
  bool inexact = false;
  bool negative = false;
};

// Takes one more digit after the first nonzero one into d.
[[gnu::always_inline]] inline void add_digit(Decimal& d, char c, bool fraction) {
  if (d.count < 19) {
    d.m = d.m * 10 + static_cast<unsigned>(c - '0');
    ++d.count;
    if (fraction) --d.scale;
  } else {
    if (!fraction) ++d.scale;
    d.inexact = d.inexact || c != '0';
  }
}

// Scans the plain form -?d*(.d*)?([eE][+-]?d+)?, with at least one mantissa
// digit, from p but not past end. Returns where the number ends, or nullptr
// when [p, end) does not begin with one.
[[gnu::always_inline]] inline const char* scan_decimal(const char* p, const char* end, Decimal& d) {
  d = Decimal{};
  if (p < end && *p == '-') {
    d.negative = true;
    ++p;
  }
  const char* first_digit = p;
  while (p < end && *p == '0') ++p;  // leading zeros add nothing
  while (p < end && is_digit(*p)) add_digit(d, *p++, false);
  bool any = p != first_digit;
  if (p < end && *p == '.') {
    ++p;
    const char* fraction = p;
    if (d.m == 0) {
      for (; p < end && *p == '0'; ++p) --d.scale;  // they only move the point
    }
    while (end - p >= 8 && d.count + 8 <= 19) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      if (!eight_digits(v)) break;
      d.m = d.m * 100000000u + eight_digit_value(p);
      d.count += 8;
      d.scale -= 8;
      p += 8;
    }
    while (p < end && is_digit(*p)) add_digit(d, *p++, true);
    any = any || p != fraction;
  }
  if (!any) return nullptr;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* first = p;
    int exponent = 0;
    for (; p < end && is_digit(*p); ++p)
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    if (p == first) return nullptr;
    d.scale += negative ? -exponent : exponent;
  }
  return p;
}

// The double of d when it follows from exact operands: the digits' value
// fits in 53 bits and the power of ten is at most 22 in magnitude, so both
// are exact doubles and one multiplication or division rounds the exact
// value correctly. Returns false otherwise.
[[gnu::always_inline]] inline bool exact_double(const Decimal& d, double& out) {
  if (d.m == 0) {
    out = d.negative ? -0.0 : 0.0;
    return true;
  }
  if (d.inexact || d.m > (std::uint64_t{1} << 53) || d.scale < -22 || d.scale > 22) return false;
  double v = static_cast<double>(d.m);
  v = d.scale < 0 ? v / kPow10[-d.scale] : v * kPow10[d.scale];
  out = d.negative ? -v : v;
  return true;
}
// Converts [p, q) when the whole of it has the plain form; numbers that are
// not exact by construction go to the C library. Returns false for anything
// else, which the general path classifies.
bool convert_plain(const char* p, const char* q, double& out);

// Whether the 3 bytes at p are decimal digits.
inline bool three_digits(const char* p) {
  return is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]);
}

// The layout grid blocks are written in: an optional minus, "0." or ".",
// eleven digits, E or e, a sign and two digits, then a separator. Gives d
// exactly as scan_decimal does for the same text (the digits' value and its
// power of ten; leading zeros of the fraction change neither) and returns
// the end of the value, or nullptr for any other text or when fewer than 19
// bytes are left before end.
[[gnu::always_inline]] inline const char* scan_written_layout(const char* p, const char* end,
                                                              Decimal& d) {
  if (end - p < 19) return nullptr;  // sign, "0.", 11 digits, 4 exponent bytes, separator
  d = Decimal{};
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  if (p[0] == '0' && p[1] == '.') {
    p += 2;
  } else if (p[0] == '.') {
    ++p;
  } else {
    return nullptr;
  }
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if (!eight_digits(v) || !three_digits(p + 8)) return nullptr;
  if ((p[11] != 'E' && p[11] != 'e') || (p[12] != '+' && p[12] != '-') || !is_digit(p[13]) ||
      !is_digit(p[14]) || !ends_value(p[15]))
    return nullptr;
  d.m = std::uint64_t{eight_digit_value(p)} * 1000u +
        static_cast<unsigned>((p[8] - '0') * 100 + (p[9] - '0') * 10 + (p[10] - '0'));
  const int exponent = (p[13] - '0') * 10 + (p[14] - '0');
  d.scale = (p[12] == '-' ? -exponent : exponent) - 11;
  return p + 15;
}

// The hot path of grid values (" 0.45620992698E+02", "-.33686026205E-01",
// "22.326"): scanned and converted in one pass over [p, end) when exact by
// construction. Returns the end of the value, or nullptr for anything else
// (which the slower paths take).
[[gnu::always_inline]] inline const char* parse_short_real(const char* p, const char* end,
                                                           double& out) {
  Decimal d;
  // The general scan would give the same d for the written layout: when it
  // is not exact there, neither path converts it here.
  if (const char* q = scan_written_layout(p, end, d)) return exact_double(d, out) ? q : nullptr;
  const char* q = scan_decimal(p, end, d);
  if (q == nullptr || q == end || !ends_value(*q) || !exact_double(d, out)) return nullptr;
  return q;
}

// Reads a value for a double target. Returns 0, kSyntaxError or
// kConversionError.
int parse_real(std::string_view v, double& out);

// Reads a value for an integer target: a whole number as spelled, or a real
// value cut toward zero. Values beyond 32 bits are conversion failures.
int parse_integer(std::string_view v, std::int32_t& out);

// Plain values from [p, lim) into out, at most n: the loop of the grid
// blocks' hot path. Until `file_end` says that lim is the end of the input,
// refill(p, lim) brings in more whenever a value might not be whole in
// [p, lim): it moves p and lim to the new window and tells whether the file
// has ended. Stops after the n-th value, or at anything
// but a plain value, leaving p there (past the blanks before it); a value
// longer than kLongValue that reaches lim counts as not plain. Returns how
// many values it stored.
template <class Refill>
[[gnu::always_inline]] inline std::size_t scan_plain_values(const char*& p_ref,
                                                            const char*& lim_ref, bool file_end,
                                                            double* out, std::size_t n,
                                                            Refill&& refill) {
  // Working copies in registers; refill() takes and gives them back.
  const char* p = p_ref;
  const char* lim = lim_ref;
  std::size_t filled = 0;
  while (filled < n) {
    while (p < lim && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
    if (lim - p < kLookahead && !file_end) {
      file_end = refill(p, lim);  // keep a whole value in the window
      continue;
    }
    const char* end = lim - p < kLookahead ? lim : p + kLookahead;
    const char* q = parse_short_real(p, end, out[filled]);
    if (q == nullptr) {
      // Longer or rarer plain forms: find the value's end and convert it.
      q = p;
      while (q < lim && !ends_value(*q)) ++q;
      if (q == lim && !file_end) {
        if (static_cast<std::size_t>(q - p) > kLongValue) break;
        file_end = refill(p, lim);
        continue;
      }
      if (q == p || !convert_plain(p, q, out[filled])) break;
    }
    ++filled;
    p = q;
  }
  p_ref = p;
  lim_ref = lim;
  return filled;
}

// The refill of a line piece, whose end is the end of its input.
struct NoRefill {
  bool operator()(const char*&, const char*&) const { return true; }
};

}  // namespace vox
