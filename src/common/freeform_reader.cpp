#include "common/freeform_reader.hpp"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <limits>
#include <string_view>

#include "common/failure.hpp"
#include "common/input_stream.hpp"

namespace vox {

namespace {

// Longest word or quoted text a text target accepts.
constexpr std::size_t kMaxTextValue = 2049;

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
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether the 8 bytes of v are all decimal digits.
inline bool eight_digits(std::uint64_t v) {
  return ((v & 0xF0F0F0F0F0F0F0F0u) |
          (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) == 0x3333333333333333u;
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

// The hot path of grid values (" 0.45620992698E+02", "-.33686026205E-01",
// "22.326"): scanned and converted in one pass over [p, end) when exact by
// construction. Returns the end of the value, or nullptr for anything else
// (which the slower paths take).
const char* parse_short_real(const char* p, const char* end, double& out) {
  Decimal d;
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

void store_text(std::string& target, std::string_view v) {
  target.assign(v.substr(0, 80));
  target.resize(80, ' ');
}

// One free-form read over the stream's window.
class Reader {
 public:
  explicit Reader(InputStream& in) : in_(in) {}

  int run(std::span<const ReadTarget> targets) {
    if (in_.at_end()) return kEndOfFile;
    for (const ReadTarget& t : targets) {
      std::size_t count = t.kind == ReadTarget::Kind::Reals ? t.count : 1;
      for (std::size_t e = 0; e < count; ++e) {
        if (t.kind == ReadTarget::Kind::Reals && repeat_left_ == 0) {
          e += plain_reals(static_cast<double*>(t.ptr) + e, count - e);
          if (e == count) break;
        }
        int rc = next(t, e);
        if (rc == kSlash) {
          // Grid elements that the read leaves without a value become zero.
          for (const ReadTarget* r = &t; r != targets.data() + targets.size(); ++r) {
            if (r->kind != ReadTarget::Kind::Reals) continue;
            double* first = static_cast<double*>(r->ptr);
            std::fill(first + (r == &t ? e : 0), first + r->count, 0.0);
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
  // filled) at anything else — a comma, a slash, a repeat count, a word, the
  // end of the file — which the general path then takes from there.
  std::size_t plain_reals(double* out, std::size_t n) {
    std::size_t filled = 0;
    const char* b = in_.buf();
    const char* p = b + in_.pos;
    const char* lim = b + in_.lim;
    bool file_end = false;
    // Brings in more of the file, keeping everything from p on.
    auto refill = [&] {
      in_.pos = static_cast<std::size_t>(p - b);
      file_end = !in_.more();
      b = in_.buf();
      p = b + in_.pos;
      lim = b + in_.lim;
    };
    while (filled < n) {
      while (p < lim && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
      if (lim - p < kLookahead && !file_end) {
        refill();  // keep a whole value in the window
        continue;
      }
      const char* end = lim - p < kLookahead ? lim : p + kLookahead;
      const char* q = parse_short_real(p, end, out[filled]);
      if (q == nullptr) {
        // Longer or rarer plain forms: find the value's end and convert it.
        q = p;
        while (q < lim && !ends_value(*q)) ++q;
        if (q == lim && !file_end) {
          refill();
          continue;
        }
        if (q == p || !convert_plain(p, q, out[filled])) break;
      }
      ++filled;
      p = q;
    }
    in_.pos = static_cast<std::size_t>(p - b);
    if (filled > 0) comma_open_ = false;
    return filled;
  }

  // Character at offset `off` from pos, or -1 at the end of the file.
  int peek(std::size_t off) {
    while (in_.pos + off >= in_.lim)
      if (!in_.more()) return -1;
    return static_cast<unsigned char>(in_.buf()[in_.pos + off]);
  }

  // Length of the value starting at pos (up to a separator or the end).
  std::size_t value_length() {
    std::size_t len = 0;
    for (;;) {
      const char* b = in_.buf() + in_.pos;
      std::size_t avail = in_.lim - in_.pos;
      while (len < avail && !ends_value(b[len])) ++len;
      if (len < avail) return len;
      if (!in_.more()) return len;
    }
  }

  // Fills element e of target t: 0, kSlash, or a failure number.
  int next(const ReadTarget& t, std::size_t e) {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return assign_repeated(t, e);
    }
    for (;;) {
      int c = peek(0);
      if (c < 0) return kEndOfFile;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++in_.pos;
        continue;
      }
      if (c == '/') return kSlash;
      if (c == ',') {
        ++in_.pos;
        if (comma_open_) return null_value(t, e);
        comma_open_ = true;
        continue;
      }
      break;
    }
    comma_open_ = false;
    int c = peek(0);
    if (t.kind == ReadTarget::Kind::Text && (c == '\'' || c == '"')) {
      if (int rc = quoted(static_cast<char>(c), text_)) return rc;
      store_text(*static_cast<std::string*>(t.ptr), text_);
      return 0;
    }
    std::size_t len = value_length();
    std::string_view v(in_.buf() + in_.pos, len);
    // A repeat count: digits directly before an asterisk.
    std::size_t star = v.find('*');
    if (star != std::string_view::npos && star > 0) {
      bool digits = true;
      for (std::size_t i = 0; i < star; ++i) digits = digits && is_digit(v[i]);
      if (digits) {
        std::uint64_t r = 0;
        for (std::size_t i = 0; i < star && r < (1u << 31); ++i) r = r * 10 + static_cast<unsigned>(v[i] - '0');
        if (r == 0) return kSyntaxError;
        std::string_view rest = v.substr(star + 1);
        repeat_left_ = r - 1;
        repeat_null_ = rest.empty();
        repeat_quoted_ = !rest.empty() && (rest[0] == '\'' || rest[0] == '"');
        if (repeat_quoted_) {
          // The quoted value may hold blanks, commas and line ends: it is
          // read from the stream, not from the word found above.
          char mark = rest[0];
          in_.pos += star + 1;
          if (int rc = quoted(mark, repeat_value_)) return rc;
        } else {
          repeat_value_.assign(rest);
          in_.pos += len;
        }
        return assign_repeated(t, e);
      }
    }
    int rc = assign(t, e, v);
    in_.pos += len;
    return rc;
  }

  // Fills a target from the value of the current repeat count.
  // A null value: the target keeps the value it had, except that an element
  // of a grid block (which holds nothing yet) becomes zero.
  static int null_value(const ReadTarget& t, std::size_t e) {
    if (t.kind == ReadTarget::Kind::Reals) static_cast<double*>(t.ptr)[e] = 0.0;
    return 0;
  }

  int assign_repeated(const ReadTarget& t, std::size_t e) {
    if (repeat_null_) return null_value(t, e);
    if (repeat_quoted_) {
      if (t.kind != ReadTarget::Kind::Text) return kConversionError;  // a quoted number
      store_text(*static_cast<std::string*>(t.ptr), repeat_value_);
      return 0;
    }
    return assign(t, e, repeat_value_);
  }

  int assign(const ReadTarget& t, std::size_t e, std::string_view v) {
    switch (t.kind) {
      case ReadTarget::Kind::Real:
        return parse_real(v, *static_cast<double*>(t.ptr));
      case ReadTarget::Kind::Reals:
        return parse_real(v, static_cast<double*>(t.ptr)[e]);
      case ReadTarget::Kind::Integer:
        return parse_integer(v, *static_cast<std::int32_t*>(t.ptr));
      case ReadTarget::Kind::Text:
        if (v.size() > kMaxTextValue) return kSyntaxError;
        store_text(*static_cast<std::string*>(t.ptr), v);
        return 0;
    }
    return 0;
  }

  // A quoted text starting at pos with `mark`: runs to the next such mark, a
  // doubled mark standing for one; line ends inside it add no character.
  int quoted(char mark, std::string& text) {
    text.clear();
    ++in_.pos;
    for (;;) {
      int c = peek(0);
      if (c < 0) return kSyntaxError;  // still open at the end of the stream
      ++in_.pos;
      if (c == mark) {
        if (peek(0) == mark) {
          ++in_.pos;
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

  InputStream& in_;
  bool comma_open_ = true;  // a comma here would supply a null value
  std::uint64_t repeat_left_ = 0;
  bool repeat_null_ = false;
  bool repeat_quoted_ = false;
  std::string repeat_value_;
  std::string text_;  // a quoted text being read
};

}  // namespace

int read_values_status(InputStream& in, std::span<const ReadTarget> targets) {
  return Reader(in).run(targets);
}

void read_values(InputStream& in, std::span<const ReadTarget> targets) {
  if (int rc = read_values_status(in, targets)) fail(rc, in.number(), in.path());
}

void read_reals(InputStream& in, double* out, std::size_t n) {
  ReadTarget t = ReadTarget::reals(out, n);
  read_values(in, std::span<const ReadTarget>(&t, 1));
}

}  // namespace vox
