#pragma once
// Decimal rounding of doubles for the free-form field: the 15- and
// 16-significant-digit roundings, computed from a 128-bit approximation of
// the exact binary value.
#include <cstdint>

namespace vox {

// A positive decimal rounded to `count` significant digits:
// digits * 10^(exponent - count + 1), 10^(count - 1) <= digits < 10^count.
struct RoundedDecimal {
  std::uint64_t digits;
  int exponent;  // decimal exponent of the leading digit
};

// The rounding the free-form field of a double is written from: |x| rounded
// to 15 significant digits when that value r lies in [0.1, 1e15) (fixed
// notation), otherwise |x| rounded to 16 significant digits (scientific
// notation). Both roundings are on the exact binary value, ties to even.
struct FieldDecimal {
  RoundedDecimal value;
  bool fixed;  // true: 15 digits, exponent -1 to 14; false: 16 digits
};

// The field decimal of a finite, nonzero x (its sign is ignored). Returns
// false, with `out` unspecified, when |x| lies so close to a rounding
// boundary that the approximation cannot decide the rounding (exact ties
// among them); the caller then rounds by an exact method. From 1e-10 up to
// 1e16 only exact ties do; beyond, a handful of doubles besides.
bool field_decimal_fast(double x, FieldDecimal& out);

}  // namespace vox
