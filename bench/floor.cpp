// The least work an operation of voxmill can do on the same input, to set its
// run time against:
//
//   full:     every input file is read twice, as voxmill reads it (one pass
//             that counts the grid lines of the whole file, one pass that
//             reads the blocks); every grid value the operation needs is
//             converted with std::from_chars; the result grids are derived
//             as the operation derives them; every value the operation
//             writes is formatted with std::to_chars into a 24-column field,
//             three to a line, and the output files are written with the
//             sizes given.
//   io:       every input file is read twice and the output files are
//             written with the sizes given, with no parsing or formatting at
//             all.
//   io+grids: what io does, and before it the grids the operation holds at
//             its peak are mapped as voxmill maps them (fresh anonymous
//             memory; blocks of 2 MiB and more 2 MiB-aligned, in whole 2 MiB
//             pages, offered to the system's huge pages) and every page of
//             them is touched, on one thread per CPU of the process's
//             affinity mask (at most 8). Fresh pages cost the system time to
//             supply (on a virtual machine that hands free memory back to its
//             host, much of it), and a job that must hold the grids pays it.
//
// usage: voxmill-bench-floor full|io OPTION SIZES FILE...
//        voxmill-bench-floor io+grids OPTION SIZES GRID FILE...
//   OPTION  -c, -s, -x, -i, -dc or -ds
//   SIZES   the byte size of every output file in the order voxmill writes
//           them, comma-separated (for -c: CHGDEN.xsf,CHGDEN.vasp)
//   GRID    N1,N2,N3,B: the extents of the files' grids and the number of
//           grid blocks in each file; like SIZES, given by the caller, who
//           knows the files (for -dc/-ds the three files must share them)
//   FILE    the density file, or for -dc/-ds the full system and its two parts
//
// The output files get voxmill's names and are written into the current
// directory. Exit status 1 on any failure, with a message on standard error.

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "voxmill-bench-floor: %s\n", what.c_str());
  std::exit(1);
}

constexpr std::size_t kChunk = std::size_t{1} << 20;

// Sequential reader over a file in 1 MiB chunks; the unread tail of a chunk
// moves to the front before the next read.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path), buf_(kChunk + 1) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) die("cannot open " + path);
  }
  ~Reader() { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Makes at least `want` bytes available when the file has them.
  bool ensure(std::size_t want) {
    while (lim_ - pos_ < want && !eof_) {
      if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, lim_ - pos_);
        lim_ -= pos_;
        pos_ = 0;
      }
      ssize_t n = ::read(fd_, buf_.data() + lim_, kChunk - lim_);
      if (n < 0) die("cannot read " + path_);
      if (n == 0) eof_ = true;
      lim_ += static_cast<std::size_t>(n);
    }
    return lim_ - pos_ >= want;
  }
  const char* begin() const { return buf_.data() + pos_; }
  const char* end() const { return buf_.data() + lim_; }
  void advance_to(const char* p) { pos_ = static_cast<std::size_t>(p - buf_.data()); }
  bool at_end() { return !ensure(1); }

  // The next line without its line feed, or false at the end of the file.
  // Lines longer than a chunk are not expected in a density file.
  bool line(std::string_view& out) {
    if (!ensure(1)) return false;
    for (;;) {
      const char* b = begin();
      const void* nl = std::memchr(b, '\n', lim_ - pos_);
      if (nl != nullptr) {
        const char* e = static_cast<const char*>(nl);
        out = std::string_view(b, static_cast<std::size_t>(e - b));
        advance_to(e + 1);
        return true;
      }
      if (eof_) {
        out = std::string_view(b, lim_ - pos_);
        pos_ = lim_;
        return true;
      }
      if (!ensure(lim_ - pos_ + 1)) continue;
    }
  }

  // Reads `count` numbers separated by blanks and line ends.
  void numbers(double* out, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
      ensure(64);
      const char* p = begin();
      const char* e = end();
      while (p < e && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
      advance_to(p);
      if (e - p < 32 && !eof_) continue;  // a number may be cut by the chunk
      if (p == e) die("end of file inside a block of " + path_);
      auto r = std::from_chars(p, e, out[i]);
      if (r.ec != std::errc()) die("not a number in " + path_);
      advance_to(r.ptr);
      ++i;
    }
    // The rest of the line that holds the last value is passed over.
    std::string_view rest;
    line(rest);
  }

 private:
  std::string path_;
  std::vector<char> buf_;
  int fd_;
  std::size_t pos_ = 0, lim_ = 0;
  bool eof_ = false;
};

struct Header {
  double scale = 1.0;
  double a[3][3] = {};
  int n[3] = {};
  std::string marker;  // the grid line as (3I5) writes it
};

std::vector<double> numbers_of(std::string_view line) {
  std::vector<double> v;
  const char* p = line.data();
  const char* e = p + line.size();
  while (p < e) {
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p == e) break;
    double x;
    auto r = std::from_chars(p, e, x);
    if (r.ec != std::errc()) break;
    v.push_back(x);
    p = r.ptr;
  }
  return v;
}

Header read_header(const std::string& path) {
  Reader in(path);
  std::string_view line;
  Header h;
  auto next = [&]() {
    if (!in.line(line)) die("header of " + path + " ends early");
    return numbers_of(line);
  };
  next();  // title
  h.scale = next().at(0);
  for (auto& row : h.a) {
    std::vector<double> v = next();
    if (v.size() < 3) die("bad lattice line in " + path);
    for (int j = 0; j < 3; ++j) row[j] = v[static_cast<std::size_t>(j)];
  }
  std::vector<double> counts = next();
  if (counts.empty()) counts = next();  // species names came first
  double natoms = 0;
  for (double c : counts) natoms += c;
  next();  // coordinate mode
  for (int i = 0; i < static_cast<int>(natoms); ++i) next();
  next();  // blank line
  std::vector<double> g = next();
  if (g.size() < 3) die("bad grid line in " + path);
  char tmp[16];
  for (int d = 0; d < 3; ++d) {
    h.n[d] = static_cast<int>(g[static_cast<std::size_t>(d)]);
    std::snprintf(tmp, sizeof tmp, "%5d", h.n[d]);
    h.marker += tmp;
  }
  return h;
}

// Pass 1: every byte of the file, counting the occurrences of the grid line.
int count_grid_lines(const std::string& path, const std::string& marker) {
  Reader in(path);
  const std::boyer_moore_horspool_searcher search(marker.begin(), marker.end());
  int count = 0;
  auto count_in = [&](const char* b, const char* e) {
    for (const char* p = b;;) {
      p = std::search(p, e, search);
      if (p == e) break;
      ++count;
      p += marker.size();
    }
  };
  while (in.ensure(kChunk)) {
    count_in(in.begin(), in.end());
    // Keep a marker's length minus one so that one cut by the chunk is found.
    in.advance_to(in.end() - (marker.size() - 1));
  }
  count_in(in.begin(), in.end());
  return count;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct Pair {
  Header h;
  std::vector<double> chg, spn;
};

// Pass 2: the blocks, each found by its grid line, converted with from_chars.
Pair read_density(const std::string& path) {
  Pair p;
  p.h = read_header(path);
  const int nblock = count_grid_lines(path, p.h.marker);
  const std::size_t n = static_cast<std::size_t>(p.h.n[0]) * static_cast<std::size_t>(p.h.n[1]) *
                        static_cast<std::size_t>(p.h.n[2]);
  const int wanted = nblock == 1 ? 1 : nblock == 2 ? 2 : 4;
  Reader in(path);
  std::vector<std::vector<double>> blocks;
  for (int b = 0; b < wanted; ++b) {
    std::string_view line;
    for (;;) {
      if (!in.line(line)) die("grid line missing in " + path);
      if (trim_right(line.substr(0, std::min<std::size_t>(line.size(), 40))) == p.h.marker) break;
    }
    blocks.emplace_back(n);
    in.numbers(blocks.back().data(), n);
  }
  p.chg = std::move(blocks[0]);
  if (wanted == 1) {
    p.spn.assign(n, 0.0);
  } else if (wanted == 2) {
    p.spn = std::move(blocks[1]);
  } else {
    p.spn.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = blocks[1][i], y = blocks[2][i], z = blocks[3][i];
      p.spn[i] = std::sqrt((x * x + y * y) + z * z);
    }
  }
  return p;
}

// An output file written through a 1 MiB buffer and cut or padded to the
// size voxmill's file has.
class Sink {
 public:
  Sink(const std::string& name, std::uint64_t size) : name_(name), size_(size) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) die("cannot create " + name);
    buf_.reserve(kChunk + 256);
  }
  std::string& buffer() { return buf_; }
  void maybe_flush() {
    if (buf_.size() >= kChunk) flush();
  }
  void flush() {
    std::size_t take = buf_.size();
    if (written_ + take > size_) take = static_cast<std::size_t>(size_ - written_);
    put(buf_.data(), take);
    buf_.clear();
  }
  void close() {
    flush();
    std::string pad(kChunk, ' ');
    for (std::size_t i = 79; i < pad.size(); i += 80) pad[i] = '\n';
    while (written_ < size_) {
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(pad.size(), size_ - written_));
      put(pad.data(), take);
    }
    if (::close(fd_) != 0) die("cannot close " + name_);
  }

 private:
  void put(const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) die("cannot write " + name_);
      p += w;
      n -= static_cast<std::size_t>(w);
      written_ += static_cast<std::uint64_t>(w);
    }
  }
  std::string name_;
  std::uint64_t size_;
  std::uint64_t written_ = 0;
  int fd_;
  std::string buf_;
};

// One 24-column field: 15 significant digits where voxmill writes fixed
// notation, 16 where it writes scientific notation.
void put_field(std::string& s, double x) {
  char tmp[48];
  const double m = std::fabs(x);
  const int precision = (m >= 0.1 && m < 1e15) ? 14 : 15;
  auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific, precision);
  const std::size_t len = static_cast<std::size_t>(r.ptr - tmp);
  if (len < 24) s.append(24 - len, ' ');
  s.append(tmp, len);
}

void write_grid(const std::string& name, std::uint64_t size, const std::vector<double>& v,
                double divisor) {
  Sink out(name, size);
  std::string& s = out.buffer();
  s.append("header\n");
  int col = 0;
  for (double x : v) {
    put_field(s, divisor == 1.0 ? x : x / divisor);
    if (++col == 3) {
      s.push_back('\n');
      col = 0;
      out.maybe_flush();
    }
  }
  if (col != 0) s.push_back('\n');
  out.close();
}

double volume_bohr3(const Header& h) {
  const auto& A = h.a;
  const double t = h.scale * static_cast<double>(1.889726f);
  const double det = ((A[1][1] * A[2][2] - A[1][2] * A[2][1]) * A[0][0] +
                      (A[1][2] * A[2][0] - A[2][2] * A[1][0]) * A[0][1]) +
                     (A[2][1] * A[1][0] - A[1][1] * A[2][0]) * A[0][2];
  return det * ((t * t) * t);
}

double volume(const Header& h) {
  const auto& A = h.a;
  const double s = h.scale;
  const double det = ((A[1][1] * A[2][2] - A[1][2] * A[2][1]) * A[0][0] +
                      (A[1][2] * A[2][0] - A[2][2] * A[1][0]) * A[0][1]) +
                     (A[2][1] * A[1][0] - A[2][0] * A[1][1]) * A[0][2];
  return ((det * s) * s) * s;
}

// A comma-separated list of unsigned numbers; `what` names it in the message.
std::vector<std::uint64_t> parse_list(const char* text, const char* what) {
  std::vector<std::uint64_t> v;
  std::string_view s(text);
  while (!s.empty()) {
    std::size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    std::uint64_t x = 0;
    auto r = std::from_chars(item.data(), item.data() + item.size(), x);
    if (r.ec != std::errc() || r.ptr != item.data() + item.size())
      die(std::string("bad ") + what + " list");
    v.push_back(x);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return v;
}

struct OutputFile {
  std::string name;
  std::uint64_t size;
};

std::vector<OutputFile> output_files(const std::string& op,
                                     const std::vector<std::uint64_t>& sizes) {
  std::vector<std::string> bases;
  if (op == "-c")
    bases = {"CHGDEN"};
  else if (op == "-s")
    bases = {"SPNDEN"};
  else if (op == "-x")
    bases = {"CHGUP", "CHGDN"};
  else if (op == "-dc")
    bases = {"CHGDIFF"};
  else if (op == "-ds")
    bases = {"SPNDIFF"};
  std::vector<std::string> names;
  for (const auto& b : bases) {
    names.push_back(b + ".xsf");
    names.push_back(b + ".vasp");
  }
  if (op == "-i") names = {"CHGPLANE"};
  if (names.empty()) die("unknown option " + op);
  if (sizes.size() != names.size())
    die("option " + op + " needs " + std::to_string(names.size()) + " sizes");
  std::vector<OutputFile> out;
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back({names[i], sizes[i]});
  return out;
}

void io_floor(const std::vector<std::string>& inputs, const std::vector<OutputFile>& outputs) {
  std::vector<char> buf(kChunk);
  std::uint64_t sum = 0;
  for (const auto& path : inputs) {
    for (int pass = 0; pass < 2; ++pass) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) die("cannot open " + path);
      for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) die("cannot read " + path);
        if (n == 0) break;
        sum += static_cast<unsigned char>(buf[0]);
      }
      ::close(fd);
    }
  }
  for (const auto& o : outputs) {
    Sink out(o.name, o.size);
    out.close();
  }
  if (sum == 1) std::fputc('\n', stderr);  // keeps the reads observable
}

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A grid's storage as voxmill maps it: `bytes` of fresh anonymous memory in
// `mapped` bytes of whole pages of `unit` bytes.
struct Block {
  char* data;
  std::size_t bytes, mapped, unit;
};

Block map_block(std::size_t bytes) {
  const std::size_t unit = bytes >= kHugePage ? kHugePage : kPage;
  const std::size_t mapped = bytes == 0 ? unit : (bytes + unit - 1) / unit * unit;
  const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
  const std::string failure = "cannot map " + std::to_string(mapped) + " bytes";
  if (unit == kPage) {
    void* p = ::mmap(nullptr, mapped, prot, flags, -1, 0);
    if (p == MAP_FAILED) die(failure);
    return {static_cast<char*>(p), bytes, mapped, unit};
  }
  // A huge page more than needed, and what lies outside the first 2 MiB
  // boundary and the block given back.
  void* raw = ::mmap(nullptr, mapped + kHugePage, prot, flags, -1, 0);
  if (raw == MAP_FAILED) die(failure);
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::size_t head = aligned - start;
  if (head > 0) ::munmap(raw, head);
  ::munmap(reinterpret_cast<void*>(aligned + mapped), kHugePage - head);
  (void)::madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
  return {reinterpret_cast<char*>(aligned), bytes, mapped, unit};
}

// One thread per CPU in the process's affinity mask, at most 8, as voxmill.
unsigned thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, 8u);
}

// The grids voxmill holds at once, at its peak, for `op` on files of
// `blocks` grid blocks. Every file read gets a charge and a magnetization
// grid (with one block the magnetization is set to zero); with four blocks
// the three components of the magnetization vector are read into three
// more grids and released once their magnitude is formed, before the next
// file is read. -x forms its results in place of the pair; -i sums the
// planes of the charge grid into a profile of 2 x N3 values (left out:
// small beside a grid); -dc and -ds keep the pairs of all three files to
// the end.
int grids_held(const std::string& op, std::uint64_t blocks) {
  const int files = (op == "-dc" || op == "-ds") ? 3 : 1;
  const int components = (blocks == 1 || blocks == 2) ? 0 : 3;
  return 2 * files + components;
}

// Maps `count` grids of `bytes` each and touches every page of them, each
// thread taking an equal share of whole pages (huge pages for large grids)
// of every grid.
std::vector<Block> hold_grids(int count, std::size_t bytes) {
  std::vector<Block> grids;
  for (int g = 0; g < count; ++g) grids.push_back(map_block(bytes));
  const unsigned threads = thread_count();
  auto share = [&grids, threads](unsigned t) {
    for (const Block& b : grids) {
      const std::size_t units = (b.bytes + b.unit - 1) / b.unit;
      const std::size_t first = units * t / threads * b.unit;
      const std::size_t last = std::min(b.bytes, units * (t + 1) / threads * b.unit);
      for (std::size_t i = first; i < last; i += kPage) b.data[i] = 0;
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(share, t);
  share(0);
  for (std::thread& h : helpers) h.join();
  return grids;
}

void full_floor(const std::string& op, const std::vector<std::string>& inputs,
                const std::vector<OutputFile>& outputs) {
  if (op == "-dc" || op == "-ds") {
    // Parts first, full system last, as voxmill reads them.
    Pair p1 = read_density(inputs[1]);
    Pair p2 = read_density(inputs[2]);
    Pair p = read_density(inputs[0]);
    const bool spin = op == "-ds";
    std::vector<double>& d = spin ? p.spn : p.chg;
    const std::vector<double>& a = spin ? p1.spn : p1.chg;
    const std::vector<double>& b = spin ? p2.spn : p2.chg;
    if (a.size() != d.size() || b.size() != d.size()) die("grid dimensions differ");
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = (d[i] - a[i]) - b[i];
    write_grid(outputs[0].name, outputs[0].size, d, volume_bohr3(p.h));
    write_grid(outputs[1].name, outputs[1].size, d, 1.0);
    return;
  }
  Pair p = read_density(inputs[0]);
  if (op == "-c" || op == "-s") {
    const std::vector<double>& g = op == "-c" ? p.chg : p.spn;
    write_grid(outputs[0].name, outputs[0].size, g, volume_bohr3(p.h));
    write_grid(outputs[1].name, outputs[1].size, g, 1.0);
  } else if (op == "-x") {
    std::vector<double> up(p.chg.size()), dn(p.chg.size());
    for (std::size_t i = 0; i < up.size(); ++i) up[i] = (p.chg[i] + p.spn[i]) * 0.5;
    for (std::size_t i = 0; i < dn.size(); ++i) dn[i] = (p.chg[i] - p.spn[i]) * 0.5;
    const double v = volume_bohr3(p.h);
    write_grid(outputs[0].name, outputs[0].size, up, v);
    write_grid(outputs[1].name, outputs[1].size, up, 1.0);
    write_grid(outputs[2].name, outputs[2].size, dn, v);
    write_grid(outputs[3].name, outputs[3].size, dn, 1.0);
  } else {  // -i: plane sums, then height and average per plane in two 12-column fields
    const std::size_t plane =
        static_cast<std::size_t>(p.h.n[0]) * static_cast<std::size_t>(p.h.n[1]);
    const int n3 = p.h.n[2];
    const double vol = volume(p.h);
    const auto& A = p.h.a;
    const double x = A[1][2] * A[0][1] - A[1][1] * A[0][2];
    const double y = A[0][2] * A[1][0] - A[1][2] * A[0][0];
    const double z = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    const double height = vol / (std::sqrt((x * x + y * y) + z * z) * (p.h.scale * p.h.scale));
    Sink out(outputs[0].name, outputs[0].size);
    std::string& s = out.buffer();
    char tmp[64];
    for (int k = 0; k < n3; ++k) {
      double sum = 0.0;
      const double* row = p.chg.data() + static_cast<std::size_t>(k) * plane;
      for (std::size_t i = 0; i < plane; ++i) sum += row[i];
      const double values[2] = {((k + 1) * height) / n3, (sum / static_cast<double>(plane)) / vol};
      for (double val : values) {
        auto r = std::to_chars(tmp, tmp + sizeof tmp, val, std::chars_format::fixed, 6);
        const std::size_t len = static_cast<std::size_t>(r.ptr - tmp);
        if (len < 12) s.append(12 - len, ' ');
        s.append(tmp, len);
      }
      s.push_back('\n');
    }
    out.close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool grids = mode == "io+grids";
  const int first_file = grids ? 5 : 4;
  if (argc <= first_file) {
    std::fprintf(stderr,
                 "usage: voxmill-bench-floor full|io OPTION SIZES FILE...\n"
                 "       voxmill-bench-floor io+grids OPTION SIZES GRID FILE...\n");
    return 2;
  }
  const std::string op = argv[2];
  const std::vector<OutputFile> outputs = output_files(op, parse_list(argv[3], "size"));
  std::vector<std::string> inputs(argv + first_file, argv + argc);
  const std::size_t want = (op == "-dc" || op == "-ds") ? 3 : 1;
  if (inputs.size() != want) die("option " + op + " takes " + std::to_string(want) + " file(s)");
  if (mode == "io" || grids) {
    std::vector<Block> held;
    if (grids) {
      const std::vector<std::uint64_t> grid = parse_list(argv[4], "grid");
      if (grid.size() != 4) die("GRID must be N1,N2,N3,BLOCKS");
      std::uint64_t bytes = sizeof(double);
      for (int d = 0; d < 3; ++d) {
        if (__builtin_mul_overflow(bytes, grid[static_cast<std::size_t>(d)], &bytes))
          die("grid too large");
      }
      if (bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) die("grid too large");
      held = hold_grids(grids_held(op, grid[3]), static_cast<std::size_t>(bytes));
    }
    // The same files in the order voxmill reads them.
    if (want == 3) inputs = {inputs[1], inputs[2], inputs[0]};
    io_floor(inputs, outputs);
    for (const Block& b : held) ::munmap(b.data, b.mapped);
  } else if (mode == "full") {
    full_floor(op, inputs, outputs);
  } else {
    die("mode must be full, io or io+grids");
  }
  return 0;
}
