// The number fields over arbitrary doubles: the 24-column free-form field and
// every Fw.d field the program writes. Each field must have its exact width
// and a well-formed text; the free-form reader must read it back to a value
// that formats to the same text (but for the largest doubles, whose 16 digits
// read as an infinity, and powers of ten that are no doubles, see below); a
// value that rounds to zero carries no minus sign; an Fw.d value read back
// lies within half a unit of the last decimal of the value written; asterisks
// stand only for values too wide for the field.
//
// Input: an even first byte makes the rest raw doubles (8 bytes each, any bit
// pattern); an odd first byte makes it decimal texts separated by blanks,
// which reaches ties and rounding boundaries more easily.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "system/failure.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/output_stream.hpp"

namespace {

constexpr std::size_t kMaxValues = 48;

struct FixedField {
  int w, d;
};
// Every Fw.d the program writes.
constexpr FixedField kFixedFields[] = {{12, 6}, {12, 8}, {10, 6}, {8, 3}, {6, 3}};

std::vector<double> values_from(const std::uint8_t* data, std::size_t size) {
  std::vector<double> values;
  if (size == 0) return values;
  if ((data[0] & 1) == 0) {
    for (std::size_t i = 1; i + 8 <= size && values.size() < kMaxValues; i += 8) {
      double x;
      std::memcpy(&x, data + i, 8);
      values.push_back(x);
    }
    return values;
  }
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!text.empty() && values.size() < kMaxValues) {
    std::size_t end = text.find(' ');
    std::string_view token = text.substr(0, end);
    double x;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), x);
    if (ec == std::errc() && ptr == token.data() + token.size()) values.push_back(x);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return values;
}

std::string field24(double x) {
  char buf[32];
  std::memset(buf, '\x7f', sizeof buf);
  if (vox::format_real_field(buf, x) != buf + vox::kRealField)
    fuzz::broken("24-column field: wrong end");
  if (buf[vox::kRealField] != '\x7f') fuzz::broken("24-column field wrote past column 24");
  return std::string(buf, vox::kRealField);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool digits_all_zero(std::string_view s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return false;
  return true;
}

// The shape of a 24-column field of a finite value.
void check_field24_shape(const std::string& f, double x) {
  const std::string_view v(f);
  if (x == 0.0) {
    if (f != "  0.000000000000000E+000") fuzz::broken("zero field", f);
    return;
  }
  const std::size_t first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) fuzz::broken("blank field", f);
  std::string_view body = v.substr(first);
  const bool negative = body.front() == '-';
  if (negative != std::signbit(x)) fuzz::broken("sign of the field", f);
  if (negative) body.remove_prefix(1);
  if (v.substr(19) == "     ") {
    // Fixed notation: 15 significant digits in columns 1-19.
    body = body.substr(0, body.size() - 5);
    const std::size_t point = body.find('.');
    if (point == std::string_view::npos) fuzz::broken("fixed field without a point", f);
    const std::string_view whole = body.substr(0, point), frac = body.substr(point + 1);
    if (!all_digits(whole) || (!frac.empty() && !all_digits(frac)))
      fuzz::broken("fixed field digits", f);
    const std::size_t significant = (whole == "0" ? 0 : whole.size()) + frac.size();
    if (significant != 15) fuzz::broken("fixed field: not 15 significant digits", f);
    if (whole == "0" ? frac[0] == '0' : whole[0] == '0')
      fuzz::broken("fixed field: leading zero", f);
    if (first + (negative ? 1 : 0) + body.size() != 19)
      fuzz::broken("fixed field: point column", f);
  } else {
    // d.dddddddddddddddE+eee: 16 significant digits, right-justified.
    if (body.size() != 22 || body[1] != '.' || body[17] != 'E' ||
        (body[18] != '+' && body[18] != '-'))
      fuzz::broken("scientific field shape", f);
    if (!all_digits(body.substr(0, 1)) || !all_digits(body.substr(2, 15)) ||
        !all_digits(body.substr(19)) || body[0] == '0')
      fuzz::broken("scientific field digits", f);
  }
}

void check_fixed_shape(const std::string& f, double x, int w, int d) {
  if (f.size() != static_cast<std::size_t>(w)) fuzz::broken("Fw.d: wrong width", f);
  if (f.find_first_not_of('*') == std::string::npos) {
    // Asterisks: the rounded value needs more than w columns, which a value
    // below 10^(w-d-2) never does (sign, w-d-2 digits, point, d decimals).
    if (!std::isfinite(x)) fuzz::broken("Fw.d: asterisks for a non-finite value", f);
    const double fits = std::pow(10.0, w - d - 2) - 0.5 * std::pow(10.0, -d);
    if (std::fabs(x) < fits) fuzz::broken("Fw.d: asterisks for a value that fits", f);
    return;
  }
  std::string_view v(f);
  const std::string_view body = v.substr(v.find_first_not_of(' '));
  if (std::isnan(x)) {
    if (body != "NaN") fuzz::broken("Fw.d: NaN", f);
    return;
  }
  if (std::isinf(x)) {
    const std::string_view want =
        std::signbit(x) ? (w >= 9 ? "-Infinity" : "-Inf") : (w >= 8 ? "Infinity" : "Inf");
    if (body != want) fuzz::broken("Fw.d: infinity", f);
    return;
  }
  std::string_view num = body;
  const bool negative = num.front() == '-';
  if (negative) num.remove_prefix(1);
  const std::size_t point = num.find('.');
  if (point == std::string_view::npos) fuzz::broken("Fw.d: no point", f);
  const std::string_view whole = num.substr(0, point), frac = num.substr(point + 1);
  if ((!whole.empty() && !all_digits(whole)) || frac.size() != static_cast<std::size_t>(d) ||
      (d > 0 && !all_digits(frac)))
    fuzz::broken("Fw.d: digits", f);
  if (whole.size() > 1 && whole[0] == '0') fuzz::broken("Fw.d: leading zero", f);
  if (negative && digits_all_zero(num))
    fuzz::broken("Fw.d: minus sign on a value rounded to zero", f);
  if (negative != (std::signbit(x) && !digits_all_zero(num))) fuzz::broken("Fw.d: sign", f);
}

// Whether `first` is the 16-digit field of a power of ten and `again` that
// of the largest 16-digit number below it. Such a power of ten, when it is
// no double, may read back as the double just below it, where the digits
// are a tenth as wide: 1E-11 reads as 9.99999999999999939E-12, which has 16
// digits of its own. Both the reading and the writing are correctly rounded
// there; the text simply does not come back.
bool power_of_ten_below(const std::string& first, const std::string& again) {
  const std::size_t a = first.find_first_not_of(' '), b = again.find_first_not_of(' ');
  std::string_view x = std::string_view(first).substr(a), y = std::string_view(again).substr(b);
  if (x.starts_with('-') != y.starts_with('-')) return false;
  if (x.starts_with('-')) {
    x.remove_prefix(1);
    y.remove_prefix(1);
  }
  if (!x.starts_with("1.000000000000000E") || !y.starts_with("9.999999999999999E")) return false;
  int ex = 0, ey = 0;
  auto parse = [](std::string_view e, int& out) {
    const char* first_char = e.data() + (e.starts_with('+') ? 1 : 0);
    return std::from_chars(first_char, e.data() + e.size(), out).ptr == e.data() + e.size();
  };
  return parse(x.substr(18), ex) && parse(y.substr(18), ey) && ey == ex - 1;
}

std::string fixed_field(double x, FixedField ff) {
  std::string out = "ab";
  vox::append_f(out, x, ff.w, ff.d);
  if (out.compare(0, 2, "ab") != 0) fuzz::broken("Fw.d changed what was before it");
  return out.substr(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratch scratch;
  const std::vector<double> values = values_from(data, size);
  if (values.empty()) return 0;

  std::vector<std::string> fields24;
  for (double x : values) {
    std::string f = field24(x);
    char ref[vox::kRealField];
    vox::format_real_field_reference(ref, x);
    if (f != std::string_view(ref, vox::kRealField))
      fuzz::broken("fast and exact fields differ", f);
    if (std::isnan(x)) {
      if (f != " NaN                    ") fuzz::broken("NaN field", f);
    } else if (std::isinf(x)) {
      if (f != (x < 0 ? " -Infinity              " : " Infinity               "))
        fuzz::broken("infinity field", f);
    } else {
      check_field24_shape(f, x);
    }
    fields24.push_back(std::move(f));
  }

  // The fields as the program writes them: one free-form record, three to a
  // line; then every readable Fw.d field on a line of its own.
  std::vector<std::string> fixed;  // by value, then by field
  std::string expected;
  for (std::size_t i = 0; i < fields24.size(); ++i) {
    expected += fields24[i];
    if (i % 3 == 2 || i + 1 == fields24.size()) expected += '\n';
  }
  try {
    vox::OutputStream out(vox::kViewerStream, "fields");
    vox::write_reals(out, values.data(), values.size(), vox::ThreadSettings{});
    for (double x : values) {
      for (FixedField ff : kFixedFields) {
        std::string f = fixed_field(x, ff);
        check_fixed_shape(f, x, ff.w, ff.d);
        if (f[0] != '*') out.line(f);
        fixed.push_back(std::move(f));
      }
    }
    out.close();
  } catch (const vox::IoFailure& f) {
    fuzz::broken("writing the fields failed", f.file);
  }
  const std::string written = fuzz::read_file("fields");
  if (written.compare(0, expected.size(), expected) != 0)
    fuzz::broken("free-form record layout differs from three fields to a line");

  // Read everything back and format it again.
  try {
    vox::InputStream in(10, "fields");
    std::vector<double> back(values.size());
    vox::read_reals(in, back.data(), back.size(), vox::ThreadSettings{});
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The 16 digits of the largest doubles round up past the largest
      // double, and such a number reads as an infinity.
      if (std::isinf(back[i]) && std::isfinite(values[i]) &&
          std::fabs(values[i]) > 1.797693134862315e308)
        continue;
      const std::string again = field24(back[i]);
      if (again != fields24[i] && !power_of_ten_below(fields24[i], again))
        fuzz::broken("24-column field read back differs", fields24[i] + " -> " + again);
    }
    std::size_t k = 0;
    for (double x : values) {
      for (FixedField ff : kFixedFields) {
        const std::string& f = fixed[k++];
        if (f[0] == '*') continue;
        double y = 0.0;
        vox::read_values(in, {y});
        if (fixed_field(y, ff) != f) fuzz::broken("Fw.d field read back differs", f);
        if (std::isfinite(x)) {
          // Rounding to d decimals moves the value by at most half a unit of
          // the last decimal; reading the text back adds at most half an ulp.
          const double bound = 0.5 * std::pow(10.0, -ff.d) * (1.0 + 1e-9) + std::fabs(x) * 2.3e-16;
          if (!(std::fabs(y - x) <= bound)) fuzz::broken("Fw.d value read back is too far", f);
        }
      }
    }
  } catch (const vox::IoFailure& f) {
    fuzz::broken("reading the fields back failed", std::to_string(f.number));
  }
  return 0;
}
