#include "text_io/freeform_reader.hpp"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "system/parallelism.hpp"
#include "system/text.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/line_pieces.hpp"

// The fast conversion below is exact only when each double operation rounds
// once, to double: no evaluation in a wider format (as x87 code would do).
static_assert(__FLT_EVAL_METHOD__ == 0, "doubles must be evaluated in double precision");

namespace vox {

namespace {

// Longest word or quoted text a text target accepts.
constexpr std::size_t kMaxTextValue = 2049;

// Longest value held whole in the window; a longer one (only crafted or
// damaged files have them) streams through LongNumber.
constexpr std::size_t kLongValue = 4096;

// Storage for the values of a round's pieces, kept on the calling thread
// for the run (its pages are mapped once).
struct PieceValues {
  // Values a piece may hold: one per four bytes of its text, more than a
  // grid block written with any field width has; a piece with more goes on
  // in the next round.
  PieceValues(std::size_t piece_count, std::size_t piece_capacity)
      : storage(piece_count > static_cast<std::size_t>(-1) / piece_capacity
                    ? PageArray<double>(nullptr, ReleasePages{})
                    : try_allocate_pages<double>(piece_count * piece_capacity)),
        pieces(piece_count),
        capacity(piece_capacity) {}

  double* of(std::size_t i) { return storage.get() + i * capacity; }

  PageArray<double> storage;
  std::size_t pieces;
  std::size_t capacity;
};

thread_local std::unique_ptr<PieceValues> kept_values;

bool release_kept_values() noexcept {
  const bool had = kept_values != nullptr;
  kept_values.reset();
  return had;
}

const bool kept_values_registered = (register_kept_memory(release_kept_values), true);

// Null when there is no memory for them: the caller then reads on one thread.
PieceValues* kept_piece_values(std::size_t pieces, std::size_t capacity) {
  std::unique_ptr<PieceValues>& kept = kept_values;
  if (!kept || kept->pieces != pieces || kept->capacity != capacity) {
    kept.reset();
    try {
      kept = std::make_unique<PieceValues>(pieces, capacity);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return kept->storage ? kept.get() : nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
bool convert_plain(const char* p, const char* q, double& out) {
  Decimal d;
  if (scan_decimal(p, q, d) != q) return false;
  return exact_double(d, out) || correctly_rounded(p, q, out);
}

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

// The refill of a piece whose end is the end of its input.
struct NoRefill {
  bool operator()(const char*&, const char*&) const { return true; }
};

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

  std::string reduced() const {
    const std::size_t s = (head_[0] == '+' || head_[0] == '-') ? 1 : 0;
    const char c0 = lower(head_[0]);
    const char l1 = lower(head_[1]);
    const char ls = lower(head_[s]);
    if (c0 == '\'' || c0 == '"' || c0 == 't' || c0 == 'f' ||
        (c0 == '.' && (l1 == 't' || l1 == 'f')) || ls == 'i' || ls == 'n') {
      return head_ + "Z";  // a conversion failure like the whole value
    }
    if (syntax_failed_ || !digit_ || prev_sign_) return "Z";  // a syntax failure
    const bool complete =
        (part_ == Part::Integer || part_ == Part::Fraction || part_ == Part::ExponentDigits) &&
        mantissa_digits_ > 0;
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
    std::int64_t e = place + (exponent_negative_ ? -exponent_ : exponent_);
    e = std::clamp<std::int64_t>(e, -1000000, 1000000);
    out += "0.";
    out += digits_;
    if (sticky_) out += '1';
    out += 'e';
    out += std::to_string(e);
    return out;
  }

 private:
  static constexpr std::size_t kKeptDigits = 800;
  static constexpr std::int64_t kExponentLimit = 1000000000000000;  // saturates here

  enum class Part { Start, Integer, Fraction, ExponentLetter, ExponentSign, ExponentDigits, Bad };

  // The number-syntax test, character by character.
  void syntax(char c) {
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

  // The form the conversion accepts: [sign] digits [. digits] and an
  // optional exponent ((E|D|Q) [sign] digits, or sign digits).
  void form(char c) {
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

  void mantissa_digit(char c, bool fraction) {
    ++mantissa_digits_;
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

  void exponent_digit(char c) {
    part_ = Part::ExponentDigits;
    if (exponent_ < kExponentLimit) exponent_ = exponent_ * 10 + (c - '0');
  }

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

// A value as a target receives it: its characters, or for a value longer
// than kLongValue bytes, the reduced value standing in for it.
struct Value {
  std::string_view text;
  bool long_value = false;
};

// One element of a read's targets: where the value goes, and whether it is an
// element of a grid block (which a null value sets to zero).
struct Slot {
  std::variant<double*, std::int32_t*, std::string*> to;
  bool grid = false;
};

Slot slot_of(const ReadTarget& t, std::size_t e) {
  if (const GridValues* g = std::get_if<GridValues>(&t.target)) return {g->first + e, true};
  if (double* const* d = std::get_if<double*>(&t.target)) return {*d};
  if (std::int32_t* const* i = std::get_if<std::int32_t*>(&t.target)) return {*i};
  return {std::get<std::string*>(t.target)};
}

std::size_t element_count(const ReadTarget& t) {
  const GridValues* g = std::get_if<GridValues>(&t.target);
  return g != nullptr ? g->count : 1;
}

// One free-form read over the stream's window.
class Reader {
 public:
  Reader(InputStream& in, const ThreadSettings& threads)
      : in_(in), threads_(threads), parallel_(threads.workers > 1) {}

  int run(std::span<const ReadTarget> targets) {
    if (in_.at_end()) return kEndOfFile;
    for (const ReadTarget& t : targets) {
      const GridValues* grid = std::get_if<GridValues>(&t.target);
      const std::size_t count = element_count(t);
      for (std::size_t e = 0; e < count; ++e) {
        if (grid != nullptr && repeat_left_ == 0) {
          e += plain_reals(grid->first + e, count - e);
          if (e == count) break;
        }
        int rc = next(slot_of(t, e));
        if (rc == kSlash) {
          // Grid elements that the read leaves without a value become zero.
          for (const ReadTarget* r = &t; r != targets.data() + targets.size(); ++r) {
            if (const GridValues* g = std::get_if<GridValues>(&r->target))
              std::fill(g->first + (r == &t ? e : 0), g->first + g->count, 0.0);
          }
          in_.skip_line();
          return 0;
        }
        if (rc != 0) return rc;
      }
    }
    in_.skip_line();
    return 0;
  }

 private:
  static constexpr int kSlash = -1;

  // The hot path of grid blocks: plain numbers separated by blanks and line
  // ends, converted straight from the window. Stops (returning how many it
  // filled) at anything else — a comma, a slash, a repeat count, a word, a
  // value longer than kLongValue, the end of the file — which the general
  // path then takes from there. Long runs of values are spread over the
  // run's threads.
  std::size_t plain_reals(double* out, std::size_t n) {
    std::size_t filled = 0;
    if (parallel_ && n >= threads_.parallel_values) filled = parallel_plain_reals(out, n);
    std::string_view w = in_.window();
    const char* p = w.data();
    const char* lim = p + w.size();
    // Consumes everything before p and brings in more of the file.
    auto refill = [&](const char*& from, const char*& to) {
      in_.advance(static_cast<std::size_t>(from - w.data()));
      const std::size_t held = static_cast<std::size_t>(to - from);
      w = in_.refill();
      from = w.data();
      to = from + w.size();
      return w.size() == held;
    };
    filled += scan_plain_values(p, lim, false, out + filled, n - filled, refill);
    in_.advance(static_cast<std::size_t>(p - w.data()));
    if (filled > 0) comma_open_ = false;
    return filled;
  }

  // The plain values of a grid block, in rounds of pieces of whole lines
  // (LinePieces). A round has three steps, and no piece waits for another:
  //  1. on the threads, each piece is read and its plain values converted
  //     into storage of the piece's own, up to the first value that is not
  //     plain;
  //  2. on the calling thread, the pieces' counts are added up in order:
  //     piece i's values go right after those of the pieces before it, and
  //     the round's values end at the first piece that ends the block's
  //     plain values (the block is full, a value is not plain, the piece is
  //     cut short or its storage is full) or fails;
  //  3. on the threads, each piece copies its values to their place.
  // Every value comes from the same conversion as on one thread and lands
  // at the same index, so the block is the same bit for bit. Returns, with
  // the stream after the last value taken, once fewer than
  // parallel_values values are left; and, for the rest of the read, the
  // calling thread takes over where a value is not plain, a round gets
  // nowhere (a line longer than a piece's search for its end), or a piece
  // failed (it meets the failure, if it is one of the file's, as a run on
  // one thread meets it).
  std::size_t parallel_plain_reals(double* out, std::size_t n) {
    const KeptMemoryInUse in_use;
    const std::size_t capacity = (threads_.read_piece_bytes + threads_.line_search_bytes) / 4 + 1;
    LinePieces* pieces = kept_line_pieces(round_pieces(threads_.workers), threads_);
    PieceValues* values =
        pieces == nullptr ? nullptr : kept_piece_values(pieces->count(), capacity);
    if (values == nullptr) {
      parallel_ = false;
      return 0;
    }
    std::size_t filled = 0;
    const std::uint64_t first = in_.offset();
    std::uint64_t start = first;
    std::size_t converted[kMaxRoundPieces];
    bool whole[kMaxRoundPieces];  // every value of the piece was plain
    std::size_t offsets[kMaxRoundPieces];
    std::size_t takes[kMaxRoundPieces];
    while (parallel_ && n - filled >= threads_.parallel_values) {
      const std::size_t wanted = std::min(capacity, n - filled);
      pieces->read_round(in_, start, threads_.workers, [&](std::size_t i, const LinePiece& piece) {
        const char* p = piece.lines.data();
        const char* lim = p + piece.lines.size();
        converted[i] = scan_plain_values(p, lim, true, values->of(i), wanted, NoRefill{});
        whole[i] = p == lim;
      });
      // Where each piece's values go, and the last piece whose values are
      // taken.
      const std::size_t used = pieces->used();
      std::size_t taken = 0;  // pieces whose values are taken
      std::size_t at = filled;
      bool ends = false;  // the block's plain values end in piece taken - 1
      while (taken < used && !ends) {
        const std::size_t i = taken++;
        offsets[i] = at;
        takes[i] = std::min(converted[i], n - at);
        at += takes[i];
        ends = at == n || !whole[i] || pieces->piece(i).cut;
      }
      if (taken < pieces->count() && !ends) parallel_ = false;  // a piece failed
      if (taken == 0) break;
      run_pieces(taken, threads_.workers, [&](std::size_t i) {
        std::memcpy(out + offsets[i], values->of(i), takes[i] * sizeof(double));
      });
      const std::size_t last = taken - 1;
      filled = at;
      const LinePiece& piece = pieces->piece(last);
      std::uint64_t end = piece.offset + piece.lines.size();
      const bool within = filled == n || !whole[last];
      if (within) {
        // The stream goes on right after the last value taken: find where
        // it ends (converting the same values again).
        const char* p = piece.lines.data();
        const char* lim = p + piece.lines.size();
        scan_plain_values(p, lim, true, out + offsets[last], takes[last], NoRefill{});
        end = piece.offset + static_cast<std::uint64_t>(p - piece.lines.data());
      }
      if (end == start) {
        parallel_ = false;  // nothing to share here: one thread from here on
        break;
      }
      start = end;
      // A value that is not plain: one thread from here on. A piece whose
      // storage was full goes on in the next round.
      if (filled < n && within && converted[last] < capacity) parallel_ = false;
      if (filled == n) break;
    }
    if (start != first) in_.seek(start);
    return filled;
  }

  // Character at offset `off` of the window, or -1 at the end of the file.
  int peek(std::size_t off) {
    std::string_view w = in_.window();
    while (w.size() <= off) {
      const std::size_t had = w.size();
      w = in_.refill();
      if (w.size() == had) return -1;
    }
    return static_cast<unsigned char>(w[off]);
  }

  // Length of the value at the front of the window (up to a separator or the
  // end of the file) when it is at most kLongValue bytes; nullopt for a
  // longer one, of which no more than that is brought into the window.
  std::optional<std::size_t> short_value_length() {
    std::string_view w = in_.window();
    std::size_t len = 0;
    for (;;) {
      while (len < w.size() && len <= kLongValue && !ends_value(w[len])) ++len;
      if (len > kLongValue) return std::nullopt;
      if (len < w.size()) return len;
      const std::size_t had = w.size();
      w = in_.refill();
      if (w.size() == had) return len;  // the file ends with the value
    }
  }

  // Consumes a value longer than kLongValue bytes into `number`. With
  // `repeat`, a run of digits ended by an asterisk is a repeat count instead:
  // the stream is left just after the asterisk and the count is returned.
  std::optional<std::uint64_t> consume_long_value(LongNumber& number, bool repeat) {
    std::uint64_t r = 0;
    std::size_t digits = 0;
    for (std::string_view w = in_.window(); !w.empty(); w = in_.refill()) {
      std::size_t i = 0;
      for (; i < w.size() && !ends_value(w[i]); ++i) {
        if (!repeat && number.decided()) {
          // Only the value's end is still wanted.
          while (i < w.size() && !ends_value(w[i])) ++i;
          break;
        }
        const char c = w[i];
        if (repeat) {
          if (is_digit(c)) {
            add_repeat_digit(r, c);
            ++digits;
          } else if (c == '*' && digits > 0) {
            in_.advance(i + 1);
            return r;
          } else {
            repeat = false;
          }
        }
        number.feed(c);
      }
      in_.advance(i);
      if (i < w.size()) break;  // the value ends here
    }
    return std::nullopt;
  }

  // Fills one element: 0, kSlash, or a failure number.
  int next(const Slot& s) {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return assign_repeated(s);
    }
    for (;;) {
      int c = peek(0);
      if (c < 0) return kEndOfFile;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        in_.advance(1);
        continue;
      }
      if (c == '/') return kSlash;
      if (c == ',') {
        in_.advance(1);
        if (comma_open_) return null_value(s);
        comma_open_ = true;
        continue;
      }
      break;
    }
    comma_open_ = false;
    int c = peek(0);
    if (std::holds_alternative<std::string*>(s.to) && (c == '\'' || c == '"')) {
      if (int rc = quoted(static_cast<char>(c), text_)) return rc;
      *std::get<std::string*>(s.to) = pad_to(text_);
      return 0;
    }
    std::optional<std::size_t> len = short_value_length();
    if (!len) {
      LongNumber number;
      if (std::optional<std::uint64_t> r = consume_long_value(number, true))
        return start_repeat(*r, s);
      const std::string reduced = number.reduced();
      return assign(s, {reduced, true});
    }
    std::string_view v = in_.window().substr(0, *len);
    // A repeat count: digits directly before an asterisk.
    const std::string_view count = v.substr(0, v.find('*'));
    if (count.size() < v.size() && !count.empty() &&
        std::all_of(count.begin(), count.end(), is_digit)) {
      std::uint64_t r = 0;
      for (char digit : count) add_repeat_digit(r, digit);
      in_.advance(count.size() + 1);
      return start_repeat(r, s);
    }
    int rc = assign(s, {v});
    in_.advance(*len);
    return rc;
  }

  // A repeat count r has been read up to its asterisk: takes the value that
  // follows it (none, a quoted text, or a word) and fills the first element.
  int start_repeat(std::uint64_t r, const Slot& s) {
    if (r == 0) return kSyntaxError;
    repeat_left_ = r - 1;
    const int c = peek(0);
    repeat_null_ = c < 0 || ends_value(static_cast<char>(c));
    repeat_quoted_ = c == '\'' || c == '"';
    repeat_long_ = false;
    if (repeat_quoted_) {
      // The quoted value may hold blanks, commas and line ends: it is read
      // from the stream.
      if (int rc = quoted(static_cast<char>(c), repeat_value_)) return rc;
    } else if (!repeat_null_) {
      if (std::optional<std::size_t> len = short_value_length()) {
        repeat_value_.assign(in_.window().substr(0, *len));
        in_.advance(*len);
      } else {
        LongNumber number;
        consume_long_value(number, false);
        repeat_value_ = number.reduced();
        repeat_long_ = true;
      }
    }
    return assign_repeated(s);
  }

  // A null value: the target keeps the value it had, except that an element
  // of a grid block (which holds nothing yet) becomes zero.
  static int null_value(const Slot& s) {
    if (s.grid) *std::get<double*>(s.to) = 0.0;
    return 0;
  }

  // Fills a target from the value of the current repeat count.
  int assign_repeated(const Slot& s) {
    if (repeat_null_) return null_value(s);
    if (repeat_quoted_) {
      std::string* const* text = std::get_if<std::string*>(&s.to);
      if (text == nullptr) return kConversionError;  // a quoted number
      **text = pad_to(repeat_value_);
      return 0;
    }
    return assign(s, {repeat_value_, repeat_long_});
  }

  static int assign(const Slot& s, Value v) {
    if (double* const* d = std::get_if<double*>(&s.to)) return parse_real(v.text, **d);
    if (std::int32_t* const* i = std::get_if<std::int32_t*>(&s.to))
      return parse_integer(v.text, **i);
    if (v.long_value || v.text.size() > kMaxTextValue) return kSyntaxError;
    *std::get<std::string*>(s.to) = pad_to(v.text);
    return 0;
  }

  // A quoted text starting at the front of the window with `mark`: runs to
  // the next such mark, a doubled mark standing for one; line ends inside it
  // add no character.
  int quoted(char mark, std::string& text) {
    text.clear();
    in_.advance(1);
    for (;;) {
      int c = peek(0);
      if (c < 0) return kSyntaxError;  // still open at the end of the stream
      in_.advance(1);
      if (c == mark) {
        if (peek(0) == mark) {
          in_.advance(1);
        } else {
          return 0;
        }
      } else if (c == '\n' || (c == '\r' && peek(0) == '\n')) {
        continue;  // a line end (a carriage return before it included) adds no character
      }
      text.push_back(static_cast<char>(c));
      if (text.size() > kMaxTextValue) return kSyntaxError;
    }
  }

  // Takes one more digit of a repeat count. The count stops growing once it
  // reaches 2^31: it is then far beyond any read's number of targets.
  static void add_repeat_digit(std::uint64_t& r, char c) {
    if (r < (std::uint64_t{1} << 31)) r = r * 10 + static_cast<unsigned>(c - '0');
  }

  InputStream& in_;
  const ThreadSettings& threads_;
  bool parallel_;           // grid values on the threads: false on one thread from then on
  bool comma_open_ = true;  // a comma here would supply a null value
  std::uint64_t repeat_left_ = 0;
  bool repeat_null_ = false;
  bool repeat_quoted_ = false;
  bool repeat_long_ = false;  // repeat_value_ stands in for a longer value
  std::string repeat_value_;
  std::string text_;  // a quoted text being read
};

}  // namespace

int read_values_status(InputStream& in, std::span<const ReadTarget> targets,
                       const ThreadSettings& threads) {
  return Reader(in, threads).run(targets);
}

void read_values(InputStream& in, std::span<const ReadTarget> targets,
                 const ThreadSettings& threads) {
  if (int rc = read_values_status(in, targets, threads)) fail(rc, in.number(), in.path());
}

void read_reals(InputStream& in, double* out, std::size_t n, const ThreadSettings& threads) {
  ReadTarget t = ReadTarget::reals(out, n);
  read_values(in, std::span<const ReadTarget>(&t, 1), threads);
}

}  // namespace vox
