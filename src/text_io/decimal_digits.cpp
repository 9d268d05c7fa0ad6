#include "text_io/decimal_digits.hpp"

#include <bit>
#include <cstdint>

namespace vox {

namespace {

using std::uint64_t;

struct U128 {
  uint64_t hi;
  uint64_t lo;
};

// Full 128-bit product of two 64-bit integers.
inline U128 mul_64x64(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ typedef unsigned __int128 uint128;
  uint128 p = static_cast<uint128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  // Four 32x32->64 partial products; the middle sum cannot overflow:
  // (2^32 - 1) + 2 (2^32 - 1) < 2^64.
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
#endif
}

// 10^k = P * 2^(b_k) with P in [2^127, 2^128) and b_k = floor(k log2 10) - 127,
// for k = kMinPow10 .. kMaxPow10. P is rounded up where 10^k is not a
// 128-bit number times a power of two, so every entry is within one unit of
// its last bit of the exact value. These are the decimal scalings of every
// finite double: k = 15 - floor(e2 log10 2) for binary exponents
// e2 = -1074 .. 1023.
#include "text_io/pow10_table.inc"

constexpr uint64_t kPow10_15 = 1000000000000000u;
constexpr uint64_t kPow10_16 = 10000000000000000u;

// Largest error of the fixed-point value below, in units of its last bit,
// with a margin (the bound worked out in field_decimal_fast is 2). For |x|
// from 2^-40 (about 9.1e-13) up to 2^54 (about 1.8e16) the fixed-point value
// is exact (10^k is exact in the table and the fraction needs at most 64
// bits), so there only exact ties fall back. Over all other binades,
// scripts/halfway_search.py finds no double closer than 2.78 units to a
// halfway point of its 16-digit rounding, and five within 4.
constexpr uint64_t kSlack = 4;
constexpr uint64_t kHalfFraction = uint64_t{1} << 63;

// Rounds n + f / 2^64 to a multiple of P (1, 10 or 100) and stores the
// quotient in q. Returns false when the value lies within kSlack units of f
// of the halfway point between two multiples, where the error of the
// approximation could decide the rounding (exact ties among them). The
// rounding direction itself is computed without a branch: the digits after
// the kept ones are as good as random, and a mispredicted branch costs more
// than the whole rounding.
template <uint64_t P>
inline bool round_to_multiple(uint64_t n, uint64_t f, uint64_t& q) {
  if constexpr (P == 1) {
    // Halfway is f = 2^63; near it when f - (2^63 - kSlack) <= 2 kSlack.
    if (f - (kHalfFraction - kSlack) <= 2 * kSlack) return false;
    q = n + (f >> 63);
  } else {
    // Halfway is rem = P / 2, f = 0. (rem - P / 2) 2^64 + f + kSlack, as a
    // 128-bit number, lies in [0, 2 kSlack] exactly when the value is near it.
    constexpr uint64_t half = P / 2;
    const uint64_t quotient = n / P;
    const uint64_t rem = n - quotient * P;
    const uint64_t lo = f + kSlack;
    const uint64_t hi = rem - half + (lo < f ? 1 : 0);
    // One combined test: hi == 0 alone holds for a tenth of all values.
    if ((hi | (lo > 2 * kSlack ? 1 : 0)) == 0) return false;
    // rem >= half, from the sign bit of rem - half (kept as arithmetic so
    // that the compiler does not turn it into a branch).
    q = quotient + (((rem - half) >> 63) ^ 1);
  }
  return true;
}

}  // namespace

bool field_decimal_fast(double x, FieldDecimal& out) {
  // x = m * 2^e with m shifted up to m in [2^63, 2^64).
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t m;
  int e;
  if (biased == 0) {  // subnormal
    const int lz = std::countl_zero(fraction);
    m = fraction << lz;
    e = -1074 - lz;
  } else {
    m = (fraction | (uint64_t{1} << 52)) << 11;
    e = biased - 1086;
  }

  // |x| lies in [2^e2, 2^(e2 + 1)), so its decimal exponent is est or
  // est + 1. Scaling by 10^k puts |x| 10^k into [10^15, 10^17).
  const int e2 = e + 63;
  const int est = (e2 * 78913) >> 18;  // floor(e2 log10 2) for |e2| <= 1650
  const int k = 15 - est;
  const U128 p = kPow10[k - kMinPow10];
  const int log2_pow = (k * 1741647) >> 19;  // floor(k log2 10) for |k| <= 350

  // |x| 10^k = m P 2^(e + log2_pow - 127). H, the top 128 bits of the
  // 192-bit product m P, lies in [2^126, 2^128); shifting it right by
  // s = -(e + log2_pow + 1), which is 6 to 14, gives |x| 10^k as a 64.64
  // fixed-point number n + f / 2^64 with n < 10^17.
  // Error: P is within 1 of its exact value, so m P is within m < 2^64, and
  // H (cut to 128 bits) lies within (-2, 1) units of its exact value; after
  // the shift the fixed-point value lies within (-2^(1-s) - 1, 2^-s] < 2
  // units of 2^-64 of the exact |x| 10^k.
  const U128 low = mul_64x64(m, p.lo);
  const U128 high = mul_64x64(m, p.hi);
  const uint64_t h_lo = high.lo + low.hi;
  const uint64_t h_hi = high.hi + (h_lo < high.lo ? 1 : 0);
  const int s = -(e + log2_pow + 1);
  const uint64_t n = h_hi >> s;
  const uint64_t f = (h_hi << (64 - s)) | (h_lo >> s);

  // The approximation may fall just below 10^15 when |x| 10^k is exactly
  // 10^15; the value then still counts as 16 digits, and rounding up
  // restores the leading digit.
  const bool wide = n >= kPow10_16;
  const int lead = wide ? est + 1 : est;

  uint64_t q;
  int exponent;
  // The 15-digit value decides the notation only near [0.1, 1e15): |x| lies
  // in [10^est, 2 10^(est + 1)), so it is scientific anyway for est <= -3
  // (|x| < 0.02) and for est >= 15.
  if (est >= -2 && est <= 14) {
    if (!(wide ? round_to_multiple<100>(n, f, q) : round_to_multiple<10>(n, f, q))) return false;
    exponent = lead;
    if (q == kPow10_15) {  // rounded up to the next power of ten
      q = kPow10_15 / 10;
      ++exponent;
    }
    if (exponent >= -1 && exponent <= 14) {
      out.value = {q, exponent};
      out.fixed = true;
      return true;
    }
  }

  if (!(wide ? round_to_multiple<10>(n, f, q) : round_to_multiple<1>(n, f, q))) return false;
  exponent = lead;
  if (q == kPow10_16) {
    q = kPow10_15;
    ++exponent;
  }
  out.value = {q, exponent};
  out.fixed = false;
  return true;
}

}  // namespace vox
