// Writes a synthetic VASP charge-density file (CHGCAR layout) of a chosen
// grid and block count, as VASP 5.x writes one: title, scale, lattice,
// species and count lines, "Direct", coordinates, a blank line, then for every
// block the grid line, the values five to a line in VASP's E17.11 form and the
// augmentation occupancies of every atom; a spin-polarized or non-collinear
// file has the line of magnetic moments before its second grid line.
//
// usage: voxmill-bench-gen N1 N2 N3 NBLOCK OUTPUT
//
// The file is written under OUTPUT.part and renamed to OUTPUT when complete,
// so an interrupted run never leaves a file that looks finished.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Atom {
  const char* species;
  double x, y, z;    // fractional position
  double electrons;  // charge in its peak
  double sharpness;  // larger is narrower
  double moment[3];  // magnetic moment in magnetons
};

// Four Fe and four O in a rock-salt-like arrangement: antiferromagnetic Fe,
// slightly polarized O, 56 valence electrons with the background below.
const Atom kAtoms[] = {
    {"Fe", 0.00, 0.00, 0.00, 7.0, 30.0, {0.6, 0.0, 2.2}},
    {"Fe", 0.50, 0.50, 0.00, 7.0, 30.0, {-0.6, 0.0, -2.2}},
    {"Fe", 0.50, 0.00, 0.50, 7.0, 30.0, {0.0, 0.8, 2.1}},
    {"Fe", 0.00, 0.50, 0.50, 7.0, 30.0, {0.0, -0.8, -2.1}},
    {"O", 0.50, 0.00, 0.00, 5.0, 18.0, {0.05, 0.0, 0.1}},
    {"O", 0.00, 0.50, 0.00, 5.0, 18.0, {-0.05, 0.0, 0.1}},
    {"O", 0.00, 0.00, 0.50, 5.0, 18.0, {0.0, 0.05, 0.1}},
    {"O", 0.50, 0.50, 0.50, 5.0, 18.0, {0.0, -0.05, 0.1}},
};
constexpr int kNatoms = sizeof kAtoms / sizeof kAtoms[0];

// Slightly skewed cell of about 8.6 x 8.7 x 8.9 angstrom.
const double kLattice[3][3] = {
    {8.612000, 0.000000, 0.000000},
    {0.215300, 8.697400, 0.000000},
    {0.000000, 0.000000, 8.921500},
};

class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (f_ == nullptr) die("cannot create");
    buf_.reserve(kFlush + 4096);
  }
  ~Out() {
    if (f_ != nullptr) std::fclose(f_);
  }
  void put(std::string_view s) {
    buf_.append(s);
    maybe_flush();
  }
  void put(char c) { buf_.push_back(c); }
  void maybe_flush() {
    if (buf_.size() >= kFlush) flush();
  }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      die("cannot write");
    buf_.clear();
  }
  void close() {
    flush();
    if (std::fclose(f_) != 0) die("cannot close");
    f_ = nullptr;
  }
  std::string& buffer() { return buf_; }

 private:
  static constexpr std::size_t kFlush = std::size_t{1} << 22;
  [[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "voxmill-bench-gen: %s %s\n", what, path_.c_str());
    std::exit(1);
  }
  std::FILE* f_;
  std::string path_;
  std::string buf_;
};

// Right-justifies the fixed-point form of x with `decimals` decimals in
// `width` columns.
void put_fixed(std::string& s, double x, int width, int decimals) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::fixed, decimals);
  int n = static_cast<int>(r.ptr - tmp);
  if (n < width) s.append(static_cast<std::size_t>(width - n), ' ');
  s.append(tmp, static_cast<std::size_t>(n));
}

void put_int(std::string& s, long v, int width) {
  char tmp[32];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  int n = static_cast<int>(r.ptr - tmp);
  if (n < width) s.append(static_cast<std::size_t>(width - n), ' ');
  s.append(tmp, static_cast<std::size_t>(n));
}

// Fortran's Ew.d with a leading "0." mantissa: `digits` significant digits,
// two exponent digits. A negative value drops the leading zero when
// `drop_zero` is set, as VASP's grid values do ("-.33686026205E-01").
void put_e(std::string& s, double x, int width, int digits, bool drop_zero) {
  if (std::fabs(x) < 1e-98) x = 0.0;
  char mant[64];
  int exponent = 0;
  const bool negative = std::signbit(x) && x != 0.0;
  if (x == 0.0) {
    std::memset(mant, '0', static_cast<std::size_t>(digits));
  } else {
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(x), std::chars_format::scientific,
                           digits - 1);
    // tmp is d.ddd...e+XX: gather the digits, then the exponent.
    int k = 0;
    const char* p = tmp;
    for (; *p != 'e'; ++p)
      if (*p != '.') mant[k++] = *p;
    int e = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, e);
    exponent = e + 1;
  }
  int len = 2 + digits + 4 + (negative ? 1 : 0) - (negative && drop_zero ? 1 : 0);
  if (len < width) s.append(static_cast<std::size_t>(width - len), ' ');
  if (negative) s.push_back('-');
  if (!(negative && drop_zero)) s.push_back('0');
  s.push_back('.');
  s.append(mant, static_cast<std::size_t>(digits));
  s.push_back('E');
  s.push_back(exponent < 0 ? '-' : '+');
  int a = exponent < 0 ? -exponent : exponent;
  s.push_back(static_cast<char>('0' + a / 10));
  s.push_back(static_cast<char>('0' + a % 10));
}

// A periodic bump along one axis: exp(k (cos(2 pi (t - t0)) - 1)), 1 at t0.
std::vector<double> bump(int n, double t0, double k) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] =
        std::exp(k * (std::cos(2.0 * kPi * (static_cast<double>(i) / n - t0)) - 1.0));
  return v;
}

double mean(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// Block 1 is the charge density times the volume; block 2 the magnetization
// (spin-polarized); blocks 2 to 4 its x, y and z components (non-collinear).
// Every block is a sum of separable bumps, one per atom, each scaled so that
// its mean over the grid (its charge or moment) is the atom's, plus a smooth
// background and a small deterministic ripple so that neighbouring values
// differ in all their digits.
void fill_block(std::vector<double>& v, const int n[3], int block, int nblock) {
  std::fill(v.begin(), v.end(), 0.0);
  const std::size_t n1 = static_cast<std::size_t>(n[0]);
  const std::size_t n12 = n1 * static_cast<std::size_t>(n[1]);
  for (const Atom& a : kAtoms) {
    double weight;
    if (block == 0) {
      weight = a.electrons;
    } else if (nblock == 2) {
      weight = std::copysign(std::sqrt(a.moment[0] * a.moment[0] + a.moment[1] * a.moment[1] +
                                       a.moment[2] * a.moment[2]),
                             a.moment[2]);
    } else {
      weight = a.moment[block - 1];
    }
    if (weight == 0.0) continue;
    const double k = block == 0 ? a.sharpness : a.sharpness * 0.7;
    std::vector<double> bx = bump(n[0], a.x, k), by = bump(n[1], a.y, k), bz = bump(n[2], a.z, k);
    weight /= mean(bx) * mean(by) * mean(bz);
    for (int kz = 0; kz < n[2]; ++kz) {
      const double fz = weight * bz[static_cast<std::size_t>(kz)];
      if (std::fabs(fz) < 1e-30) continue;
      for (int jy = 0; jy < n[1]; ++jy) {
        const double f = fz * by[static_cast<std::size_t>(jy)];
        if (std::fabs(f) < 1e-30) continue;
        double* row =
            v.data() + static_cast<std::size_t>(kz) * n12 + static_cast<std::size_t>(jy) * n1;
        for (std::size_t i = 0; i < n1; ++i) row[i] += f * bx[i];
      }
    }
  }
  // Background: positive for the charge, a signed wave for the magnetization.
  std::vector<double> cx(n1), cy(static_cast<std::size_t>(n[1])),
      cz(static_cast<std::size_t>(n[2]));
  for (int i = 0; i < n[0]; ++i)
    cx[static_cast<std::size_t>(i)] = std::cos(2.0 * kPi * (i + 0.5 * block) / n[0]);
  for (int j = 0; j < n[1]; ++j) cy[static_cast<std::size_t>(j)] = std::cos(2.0 * kPi * j / n[1]);
  for (int kz = 0; kz < n[2]; ++kz)
    cz[static_cast<std::size_t>(kz)] = std::cos(4.0 * kPi * kz / n[2]);
  const double base = block == 0 ? 8.0 : 0.0;
  const double wave = block == 0 ? 3.0 : 0.35;
  std::uint64_t state = std::uint64_t{0x9e3779b97f4a7c15u} ^ static_cast<std::uint64_t>(block + 1);
  for (int kz = 0; kz < n[2]; ++kz)
    for (int jy = 0; jy < n[1]; ++jy) {
      double* row =
          v.data() + static_cast<std::size_t>(kz) * n12 + static_cast<std::size_t>(jy) * n1;
      const double f = wave * cy[static_cast<std::size_t>(jy)] * cz[static_cast<std::size_t>(kz)];
      for (std::size_t i = 0; i < n1; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double ripple = 1.0 + 1e-4 * (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5);
        row[i] = (row[i] + base + f * cx[i]) * ripple;
      }
    }
}

void write_values(Out& out, const std::vector<double>& v) {
  std::string& s = out.buffer();
  std::size_t col = 0;
  for (double x : v) {
    put_e(s, x, 18, 11, true);
    if (++col == 5) {
      s.push_back('\n');
      col = 0;
      out.maybe_flush();
    }
  }
  if (col != 0) s.push_back('\n');
}

// VASP's augmentation occupancies: per atom a label line and its numbers,
// five to a line.
void write_augmentation(Out& out, int block) {
  std::string& s = out.buffer();
  for (int a = 0; a < kNatoms; ++a) {
    const int count = kAtoms[a].species[1] == 'e' ? 33 : 18;
    s.append("augmentation occupancies");
    put_int(s, a + 1, 4);
    put_int(s, count, 4);
    s.push_back('\n');
    for (int i = 0; i < count; ++i) {
      double x = (block == 0 ? 0.8 : 0.12) * std::cos(0.7 * i + a + block) / (1.0 + 0.3 * i);
      put_e(s, x, 15, 7, false);
      if (i % 5 == 4 || i == count - 1) s.push_back('\n');
    }
  }
  out.maybe_flush();
}

void write_moments(Out& out, int nblock) {
  std::string& s = out.buffer();
  const int count = nblock == 2 ? kNatoms : 3 * kNatoms;
  for (int i = 0; i < count; ++i) {
    const Atom& a = kAtoms[nblock == 2 ? i : i / 3];
    double m = nblock == 2 ? a.moment[2] : a.moment[i % 3];
    put_e(s, m, 20, 12, false);
    if (i % 5 == 4 || i == count - 1) s.push_back('\n');
  }
}

void write_header(Out& out, const int n[3], int nblock) {
  std::string& s = out.buffer();
  const char* kind = nblock == 1 ? "non-spin" : nblock == 2 ? "spin-polarized" : "non-collinear";
  s.append("Fe4O4 synthetic ");
  s.append(kind);
  s.append(" density\n");
  s.append("    1.00000000000000\n");
  for (const auto& row : kLattice) {
    s.push_back(' ');
    for (double x : row) put_fixed(s, x, 12, 6);
    s.push_back('\n');
  }
  s.append("   Fe   O\n");
  s.append("     4     4\n");
  s.append("Direct\n");
  for (const Atom& a : kAtoms) {
    put_fixed(s, a.x, 10, 6);
    put_fixed(s, a.y, 10, 6);
    put_fixed(s, a.z, 10, 6);
    s.push_back('\n');
  }
  s.push_back('\n');
  (void)n;
}

void write_grid_line(Out& out, const int n[3]) {
  std::string& s = out.buffer();
  for (int d = 0; d < 3; ++d) put_int(s, n[d], 5);
  s.push_back('\n');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: voxmill-bench-gen N1 N2 N3 NBLOCK OUTPUT\n");
    return 2;
  }
  int n[3];
  for (int d = 0; d < 3; ++d) {
    n[d] = std::atoi(argv[1 + d]);
    if (n[d] < 1 || n[d] > 4096) {
      std::fprintf(stderr, "voxmill-bench-gen: grid dimension out of range: %s\n", argv[1 + d]);
      return 2;
    }
  }
  const int nblock = std::atoi(argv[4]);
  if (nblock != 1 && nblock != 2 && nblock != 4) {
    std::fprintf(stderr, "voxmill-bench-gen: NBLOCK must be 1, 2 or 4\n");
    return 2;
  }
  const std::string target = argv[5];
  const std::string part = target + ".part";
  std::vector<double> v(static_cast<std::size_t>(n[0]) * static_cast<std::size_t>(n[1]) *
                        static_cast<std::size_t>(n[2]));
  {
    Out out(part);
    write_header(out, n, nblock);
    for (int b = 0; b < nblock; ++b) {
      if (b == 1) write_moments(out, nblock);
      write_grid_line(out, n);
      fill_block(v, n, b, nblock);
      write_values(out, v);
      write_augmentation(out, b);
    }
    out.close();
  }
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    std::perror("voxmill-bench-gen: rename");
    return 1;
  }
  return 0;
}
