#include "text_io/freeform_writer.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>

#include "system/allocation.hpp"
#include "system/parallelism.hpp"
#include "text_io/decimal_digits.hpp"
#include "text_io/output_ring.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// Columns of a free-form record, and the text columns after its leading blank.
constexpr std::size_t kRecordColumns = 80;
constexpr std::size_t kTextColumns = kRecordColumns - 1;

constexpr char kBlankField[kRealField + 1] = "                        ";
constexpr char kZeroField[kRealField + 1] = "  0.000000000000000E+000";

// Writes the fields of zero, the infinities and NaN. Returns false for any
// other value.
inline bool write_special_field(char* dst, std::uint64_t bits) {
  const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
  if (magnitude == 0) {
    std::memcpy(dst, kZeroField, kRealField);
    return true;
  }
  if (magnitude < (std::uint64_t{0x7ff} << 52)) return false;
  std::memcpy(dst, kBlankField, kRealField);
  if (magnitude > (std::uint64_t{0x7ff} << 52)) {
    std::memcpy(dst + 1, "NaN", 3);
  } else if (bits >> 63) {
    std::memcpy(dst + 1, "-Infinity", 9);
  } else {
    std::memcpy(dst + 1, "Infinity", 8);
  }
  return true;
}

static_assert(std::endian::native == std::endian::little,
              "the digit words below are laid out for little-endian memory");

// The eight decimal digits of v < 10^8 as ASCII bytes in one word, the first
// digit in the lowest byte (so that storing the word writes them in order).
// Each step splits every lane in two with a multiply-and-shift that divides
// exactly for the lane's range: 4-digit lanes by 100 with 10486 / 2^20,
// 2-digit lanes by 10 with 103 / 2^10.
inline std::uint64_t digit_word(std::uint32_t v) {
  const std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007f0000007fu;
  const std::uint64_t y = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((y * 103) >> 10) & 0x000f000f000f000fu;
  return (tens | ((y - tens * 10) << 8)) | 0x3030303030303030u;
}

inline void store_word(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

// Lays out the field from its rounded decimal. The 16 digit characters
// d0..d15 (for the 15 digits of fixed notation d0 is a leading zero) are kept
// in two words and stored whole, never read back from memory. Columns 4-19
// receive d1..d(head), the point, then d(head+1)..d15: the first `head`
// characters come from the words shifted by one digit, the others from the
// words in place, and the point overwrites d(head). Fixed notation has head =
// exponent + 1 digits before the point (none when r < 1, with "0" put in
// column 3); scientific notation has head = 0 and puts d0 in column 3.
inline void write_decimal_field(char* dst, bool negative, const FieldDecimal& d) {
  const std::uint64_t high = d.value.digits / 100000000u;
  const std::uint64_t w0 = digit_word(static_cast<std::uint32_t>(high));
  const std::uint64_t w1 =
      digit_word(static_cast<std::uint32_t>(d.value.digits - high * 100000000u));
  const int exponent = d.value.exponent;
  const unsigned head = d.fixed ? static_cast<unsigned>(exponent + 1) : 0;  // 0 to 15
  const std::uint64_t mask0 = head >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * head)) - 1;
  const std::uint64_t mask1 = head <= 8 ? 0 : (std::uint64_t{1} << (8 * (head - 8))) - 1;
  const std::uint64_t shifted0 = (w0 >> 8) | (w1 << 56);
  const std::uint64_t shifted1 = w1 >> 8;
  std::memcpy(dst, kBlankField, kRealField);
  store_word(dst + 3, (shifted0 & mask0) | (w0 & ~mask0));
  store_word(dst + 11, (shifted1 & mask1) | (w1 & ~mask1));
  dst[3 + head] = '.';
  if (d.fixed) {
    if (exponent < 0) {
      dst[2] = '0';
      if (negative) dst[1] = '-';
    } else if (negative) {
      dst[2] = '-';
    }
    return;
  }
  dst[2] = static_cast<char>(w0 & 0xff);
  if (negative) dst[1] = '-';
  dst[19] = 'E';
  dst[20] = exponent < 0 ? '-' : '+';
  const unsigned a = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  dst[21] = static_cast<char>('0' + a / 100);
  dst[22] = static_cast<char>('0' + a / 10 % 10);
  dst[23] = static_cast<char>('0' + a % 10);
}

inline char* format_field(char* dst, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (write_special_field(dst, bits)) return dst + kRealField;
  FieldDecimal d;
  if (!field_decimal_fast(x, d)) return format_real_field_reference(dst, x);
  write_decimal_field(dst, (bits >> 63) != 0, d);
  return dst + kRealField;
}

// Decimal exponent of a std::to_chars scientific result ("...e+05", "e-321").
int parse_exponent(const char* e_pos, const char* end) {
  const bool negative = e_pos[1] == '-';
  int value = 0;
  for (const char* p = e_pos + 2; p < end; ++p) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

constexpr std::size_t kLineBytes = 3 * kRealField + 1;

// Formats the values i to last - 1 of a record (i a multiple of three) as its
// lines of three fields at p; returns the end of the last line.
template <class Value>
inline char* format_lines(char* p, std::size_t i, std::size_t last, Value value) {
  while (i < last) {
    const std::size_t stop = std::min(last, i + 3);
    for (; i < stop; ++i) p = format_field(p, value(i));
    *p++ = '\n';
  }
  return p;
}

// Writes the first `n` values of a record going to a file, formatted on the
// threads of `threads`, and returns how many it wrote: n, or fewer when a
// chunk could not be formatted; the caller writes the rest on its own
// thread, which meets the failure, if it is a value's, as a run on one
// thread does (the lines before that value are then written in both runs).
// Returns 0 at once when there is one thread, too few lines to share or no
// memory for the ring. The record is cut into output chunks of
// threads.output_chunk_lines lines that pass through a ring of four slots
// per thread (write_ring), in the run's scratch pages or in pages of the
// record's own.
template <class Value>
std::size_t write_record_in_parallel(OutputStream& out, std::size_t n, Value value,
                                     const ThreadSettings& threads) {
  const unsigned workers = std::min(threads.output_workers, kMaxWorkers);
  const std::size_t chunk_lines = std::max<std::size_t>(threads.output_chunk_lines, 1);
  if (workers <= 1 ||
      chunk_lines > (static_cast<std::size_t>(-1) / kLineBytes) / (4 * kMaxWorkers) ||
      n / 3 < 2 * chunk_lines) {
    return 0;
  }
  const std::size_t chunk_values = 3 * chunk_lines;
  const std::size_t slots = 4 * std::size_t{workers};
  const std::size_t slot_bytes = chunk_lines * kLineBytes;
  const StepPages buffer(threads.scratch, ScratchPages::kOutputRing, slots * slot_bytes);
  if (buffer.get() == nullptr) return 0;
  const OutputRing ring{buffer.get(), slots, slot_bytes, (n + chunk_values - 1) / chunk_values};
  const std::size_t chunks_written = write_ring(out, ring, workers, [&](std::size_t k, char* slot) {
    const std::size_t i = k * chunk_values;
    return format_lines(slot, i, std::min(n, i + chunk_values), value);
  });
  return std::min(n, chunks_written * chunk_values);
}

// One free-form record of n doubles: value(i) gives the i-th. Lines of three
// fields are formatted straight into the stream's buffer, many lines per
// reserve/commit on a file and one line at a time on the console, where every
// line goes out as soon as it is complete. A long record going to a file is
// formatted on several threads.
template <class Value>
void write_real_record(OutputStream& out, std::size_t n, Value value,
                       const ThreadSettings& threads) {
  if (n == 0) {
    out.line(" ");
    return;
  }
  // Batches of lines on a file: 512, or fewer so that every output chunk of
  // the threads ends where a batch does. The values written on the threads
  // end at the end of a chunk, and the batches here end at the same lines
  // wherever the writing starts: a value that cannot be formatted leaves the
  // same lines before it in the file on any number of threads (those of
  // the batches before its own).
  const std::size_t batch_lines =
      out.flushes_every_line()
          ? 1
          : std::gcd(std::size_t{512}, std::max<std::size_t>(threads.output_chunk_lines, 1));
  std::size_t i = batch_lines > 1 ? write_record_in_parallel(out, n, value, threads) : 0;
  while (i < n) {
    const std::size_t lines = std::min(batch_lines - i / 3 % batch_lines, (n - i + 2) / 3);
    const std::size_t stop = std::min(n, i + 3 * lines);
    out.commit(format_lines(out.reserve(lines * kLineBytes), i, stop, value));
    i = stop;
  }
}

}  // namespace

char* format_real_field(char* dst, double x) { return format_field(dst, x); }

char* format_real_field_reference(char* dst, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (write_special_field(dst, bits)) return dst + kRealField;
  const bool negative = std::signbit(x);
  const double magnitude = std::fabs(x);

  // 15 significant digits: "d.ddddddddddddddde+xx".
  char buf[40];
  char* end =
      std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14).ptr;
  char* e_pos = std::find(buf, end, 'e');
  const int exponent = parse_exponent(e_pos, end);

  std::string field;
  if (exponent >= -1 && exponent <= 14) {
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, e_pos);
    if (exponent < 0) {
      field = "0." + digits;
    } else {
      const std::size_t before = static_cast<std::size_t>(exponent) + 1;
      field = digits.substr(0, before) + "." + digits.substr(before);
    }
    if (negative) field.insert(0, "-");
    field.insert(0, 19 - field.size(), ' ');
    field.append(5, ' ');
  } else {
    // 16 significant digits and a three-digit exponent.
    end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 15).ptr;
    e_pos = std::find(buf, end, 'e');
    const int exponent16 = parse_exponent(e_pos, end);
    field.assign(buf, e_pos);
    field += exponent16 < 0 ? "E-" : "E+";
    const std::string digits = std::to_string(std::abs(exponent16));
    field.append(3 - digits.size(), '0');
    field += digits;
    if (negative) field.insert(0, "-");
    field.insert(0, kRealField - field.size(), ' ');
  }
  std::memcpy(dst, field.data(), kRealField);
  return dst + kRealField;
}

void write_texts(OutputStream& out, std::initializer_list<std::string_view> texts) {
  std::string record;  // empty: no column used yet
  for (std::string_view text : texts) {
    if (!record.empty() && text.size() > kRecordColumns - record.size()) {
      out.line(record);
      record.clear();
    }
    if (!record.empty()) {
      record += text;
      continue;
    }
    // The text starts a record: one blank, then up to 79 characters per
    // record, the records before the last one finished at 80 columns.
    record = ' ';
    while (text.size() > kTextColumns) {
      record += text.substr(0, kTextColumns);
      out.line(record);
      record = ' ';
      text.remove_prefix(kTextColumns);
    }
    record += text;
  }
  if (record.empty()) record = ' ';
  out.line(record);
}

void write_reals(OutputStream& out, const double* values, std::size_t n,
                 const ThreadSettings& threads) {
  const auto value = [values](std::size_t i) { return values[i]; };
  write_real_record(out, n, value, threads);
}

// Each quotient must be the IEEE double quotient, rounded once: evaluated in
// extended precision (x87 arithmetic) it would be rounded twice, or reach the
// digit generation with excess bits.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double precision");

void write_reals_divided(OutputStream& out, const double* values, std::size_t n, double divisor,
                         const ThreadSettings& threads) {
  const auto value = [values, divisor](std::size_t i) { return values[i] / divisor; };
  write_real_record(out, n, value, threads);
}

}  // namespace vox
