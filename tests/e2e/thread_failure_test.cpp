// Failures on the threads that read and write a density file, and refused
// memory and writes anywhere in a run, end the run as it ends on one CPU:
// the same console, standard error, exit status and files, whatever number
// of CPUs the program may use.
#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::ExitedWith;
using e2e::on_path;
using e2e::run_voxmill;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempDir;

// CPU lists for taskset: the first 1, 2, 4 and 8 CPUs of the mask this test
// was given (as many of those counts as it holds).
std::vector<std::string> cpu_lists() {
  std::vector<std::string> lists;
  cpu_set_t allowed;
  if (!on_path("taskset") || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return lists;
  std::string list;
  std::size_t taken = 0;
  for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE} && taken < 8; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    ++taken;
    if (taken == 1 || taken == 2 || taken == 4 || taken == 8) lists.push_back(list);
  }
  return lists;
}

// The header of the test's density files, up to the first grid line: two
// Si atoms in a cube of 5.43 angstrom.
constexpr char kCellHeader[] =
    "two atoms\n   1.00000000000000\n     5.430000    0.000000    0.000000\n"
    "     0.000000    5.430000    0.000000\n     0.000000    0.000000    5.430000\n"
    "   Si\n     2\nDirect\n  0.000000  0.000000  0.000000\n"
    "  0.250000  0.250000  0.250000\n \n";

// The line that begins a block of n x n x n values.
std::string grid_line(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d\n", n, n, n);
  return buf;
}

// The n x n x n values of a grid block, five to a line in the layout
// density files are written in; value i is value(i).
std::string block_values(int n, const std::function<std::string(std::size_t)>& value) {
  std::string text;
  const std::size_t count =
      static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i) {
    text += " " + value(i);
    if (i % 5 == 4 || i + 1 == count) text += '\n';
  }
  return text;
}

// A plain value of the test's files: 1 + (i mod 1000) / 7, plus `offset`, as
// E17.11 writes it.
std::string plain_value(std::size_t i, double offset = 0.0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.11E", 1.0 + static_cast<double>(i % 1000) / 7.0 + offset);
  return buf;
}

// A density file of one grid block of n x n x n plain values for two atoms;
// the value at `odd_at` (when given) replaced by `odd`.
std::string density_file(int n, std::size_t odd_at = 0, const std::string& odd = "") {
  return kCellHeader + grid_line(n) + block_values(n, [&](std::size_t i) {
           return !odd.empty() && i == odd_at ? odd : plain_value(i);
         });
}

// A spin-polarized density file: two blocks of n x n x n values, the
// charge's value i first(i) and the magnetization's second(i).
std::string spin_file(int n, const std::function<std::string(std::size_t)>& first,
                      const std::function<std::string(std::size_t)>& second) {
  return kCellHeader + grid_line(n) + block_values(n, first) + grid_line(n) +
         block_values(n, second);
}

// What a run shows: its ending, console (the CPU time masked), standard
// error and the files it left, in order.
std::string outcome(const RunResult& r, const TempDir& dir) {
  std::string text = "status " + std::to_string(r.status) + (r.signaled ? " signaled" : "") +
                     (r.timed_out ? " timed out" : "") + "\n" + e2e::mask_cpu_time(r.out) +
                     "--- stderr\n" + r.err;
  for (const std::string& name : dir.list()) {
    if (name != "CHGCAR") text += "--- " + name + "\n" + dir.read(name);
  }
  return text;
}

// The status line and the start of standard error of an outcome, for
// failure messages.
std::string ending(const std::string& outcome) {
  const std::size_t err = outcome.find("--- stderr\n");
  return outcome.substr(0, outcome.find('\n') + 1) +
         (err == std::string::npos ? "" : outcome.substr(err, 300));
}

// Runs `voxmill args` on `content` (as CHGCAR) in `dir` on the CPU list
// `cpus`, as `outer taskset -c CPUS inner voxmill args` with the options of
// `base`, for at most a minute.
RunResult run_on_cpus(const std::string& cpus, TempDir& dir, const std::string& content,
                      const std::vector<std::string>& args, const std::vector<std::string>& outer,
                      const std::vector<std::string>& inner, const RunOptions& base = {}) {
  dir.write("CHGCAR", content);
  RunOptions options = base;
  options.wrapper = outer;
  options.wrapper.insert(options.wrapper.end(), {"taskset", "-c", cpus});
  options.wrapper.insert(options.wrapper.end(), inner.begin(), inner.end());
  options.timeout = std::chrono::seconds(60);
  return run_voxmill(args, dir, options);
}

// The outcome of such a run in a fresh directory.
std::string outcome_on(const std::string& cpus, const std::string& content,
                       const std::vector<std::string>& args, const std::vector<std::string>& outer,
                       const std::vector<std::string>& inner, const RunOptions& base = {}) {
  TempDir dir;
  return outcome(run_on_cpus(cpus, dir, content, args, outer, inner, base), dir);
}

// The outcomes of such runs on each CPU list; the first (one CPU) sets the
// ending the others must show.
std::vector<std::string> outcomes_on_cpu_lists(
    const std::string& content, const std::vector<std::string>& outer, const RunOptions& base,
    const std::vector<std::string>& inner = {},
    const std::vector<std::string>& args = {"-c", "CHGCAR"}) {
  std::vector<std::string> all;
  for (const std::string& cpus : cpu_lists()) {
    all.push_back(outcome_on(cpus, content, args, outer, inner, base));
  }
  return all;
}

// A value of 777 characters is converted from a copy of its text, whose 779
// bytes a preloaded malloc refuses: wherever the value lies in the block,
// on one CPU and on several the run ends with "Failed to allocate data!".
TEST(ThreadFailures, RefusedMemoryForAValueEndsTheRunAsOnOneCpu) {
  if (!e2e::runner_prefix().empty()) GTEST_SKIP() << "the preloaded malloc is a 64-bit library";
  if (e2e::kSanitized || e2e::kThreadSanitized) GTEST_SKIP() << "the sanitizers own malloc";
  if (cpu_lists().size() < 2) GTEST_SKIP() << "needs taskset and two CPUs";
  RunOptions options;
  options.env = {{"LD_PRELOAD", VOXMILL_REFUSE_MALLOC_LIBRARY}, {"VOXMILL_REFUSE_MALLOC", "779"}};
  const std::string value = "0." + std::string(771, '5') + "E+01";
  ASSERT_EQ(value.size(), 777u);
  constexpr int kN = 64;
  constexpr std::size_t kCount = std::size_t{kN} * kN * kN;
  for (std::size_t at : {std::size_t{40000}, kCount / 2, kCount - 40000}) {
    SCOPED_TRACE(at);
    const std::vector<std::string> all =
        outcomes_on_cpu_lists(density_file(kN, at, value), {}, options);
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all[0].find("status 1\n"), std::string::npos) << all[0].substr(0, 200);
    EXPECT_NE(all[0].find("--- stderr\nFailed to allocate data!\n"), std::string::npos);
    for (std::size_t k = 1; k < all.size(); ++k) {
      EXPECT_TRUE(all[k] == all[0]) << cpu_lists()[k] << ":\n" << all[k].substr(0, 300);
    }
  }
  // Without such a value the same malloc changes nothing.
  const std::vector<std::string> plain = outcomes_on_cpu_lists(density_file(kN), {}, options);
  EXPECT_NE(plain[0].find("status 0\n"), std::string::npos) << plain[0].substr(0, 300);
  for (std::size_t k = 1; k < plain.size(); ++k) EXPECT_TRUE(plain[k] == plain[0]);
}

// Under a limit of the address space (30,000 KiB, with the common 8 MiB
// stack limit) that a run on one CPU finishes within, a run on several does
// too: threads and their buffers that cannot be had leave the work to
// fewer threads.
TEST(ThreadFailures, AnAddressSpaceLimitThatOneCpuMeetsFailsNoRunOnSeveral) {
  if (!e2e::runner_prefix().empty()) GTEST_SKIP() << "qemu-i386 needs more address space";
  if (e2e::kSanitized || e2e::kThreadSanitized) GTEST_SKIP() << "the sanitizers' shadow memory";
  if (!on_path("prlimit") || cpu_lists().size() < 2)
    GTEST_SKIP() << "needs prlimit, taskset, two CPUs";
  const std::vector<std::string> limit = {"prlimit", "--stack=8388608", "--as=30720000"};
  const std::vector<std::string> all = outcomes_on_cpu_lists(density_file(32), limit, {});
  if (all[0].find("status 0\n") == std::string::npos) {
    GTEST_SKIP() << "one CPU does not finish within the limit here:\n" << all[0].substr(0, 300);
  }
  for (std::size_t k = 1; k < all.size(); ++k) {
    EXPECT_TRUE(all[k] == all[0]) << cpu_lists()[k] << ":\n" << all[k].substr(0, 600);
  }
}

// The preloaded library, with its settings, in front of the program alone
// (taskset, before it, allocates on its own).
std::vector<std::string> preloaded(const std::vector<std::string>& settings) {
  std::vector<std::string> words = {"env",
                                    std::string("LD_PRELOAD=") + VOXMILL_REFUSE_MALLOC_LIBRARY};
  words.insert(words.end(), settings.begin(), settings.end());
  return words;
}

// The requests for memory ("malloc 64 main", ...) that `voxmill args` on
// `content` makes on the CPU list `cpus`, in order, as the library logs them.
std::vector<std::string> logged_requests(const std::string& content,
                                         const std::vector<std::string>& args,
                                         const std::string& cpus) {
  TempDir dir, log_dir;
  const RunResult r =
      run_on_cpus(cpus, dir, content, args, {},
                  preloaded({"VOXMILL_ALLOCATION_LOG=" + log_dir.file("log").string()}));
  EXPECT_TRUE(ExitedWith(r, 0));
  std::vector<std::string> requests;
  std::istringstream log(log_dir.read("log"));
  for (std::string line; std::getline(log, line);) requests.push_back(line);
  return requests;
}

// Charge 2 + k/16384 for an odd k below 2000, written out exactly
// (k/16384 = k * 5^14 / 10^14), and no magnetization: both halves of -x,
// (charge -+ 0) / 2 = 1 + k/32768, have exactly 16 significant digits, the
// last a 5, so that each lies halfway between two fields of 15 digits (the
// writer rounds them by its exact method, which takes memory).
std::string ties_file(int n) {
  return spin_file(
      n,
      [](std::size_t i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2.%014llu", (2 * (i % 1000) + 1) * 6103515625ULL);
        return std::string(buf);
      },
      [](std::size_t) { return std::string("0.0"); });
}

const std::string kRefused = "--- stderr\nFailed to allocate data!\n";

// A refused request for memory ends a run on several CPUs as it ends a run
// on one: the same status, console, standard error and files. The library
// refuses one of the first three requests, which main makes for the
// arguments and the two console streams before the run starts ("Failed to
// allocate data!" and status 1 on any number of CPUs), or every request off
// the main thread while -x writes a grid of exact ties (the run on one CPU,
// which has no other thread, completes).
TEST(ThreadFailures, RefusedRequestsForMemoryEndTheRunAsOnOneCpu) {
  if (!e2e::runner_prefix().empty()) GTEST_SKIP() << "the preloaded malloc is a 64-bit library";
  if (e2e::kSanitized || e2e::kThreadSanitized) GTEST_SKIP() << "the sanitizers own malloc";
  if (cpu_lists().size() < 2 || !on_path("env")) GTEST_SKIP() << "needs env, taskset, two CPUs";
  constexpr int kN = 64;
  const std::string spin = spin_file(
      kN, [](std::size_t i) { return plain_value(i); },
      [](std::size_t i) { return plain_value(i, 1.0); });
  const std::string ties = ties_file(kN);

  struct Row {
    std::string what;
    const std::string* content;
    std::vector<std::string> args;
    std::string setting;  // the library's setting, NAME=VALUE
    // The outcome on one CPU: how it begins, what it holds, how it ends.
    std::string begins, holds, ends;
  };
  std::vector<Row> rows;
  for (int call = 1; call <= 3; ++call) {
    rows.push_back({"before the run",
                    &spin,
                    {"-c", "CHGCAR"},
                    "VOXMILL_REFUSE_CALL=" + std::to_string(call),
                    "status 1\n--- stderr\n",
                    "",
                    kRefused});
  }
  rows.push_back({"off the main thread",
                  &ties,
                  {"-x", "CHGCAR"},
                  "VOXMILL_REFUSE_OFF_MAIN=1",
                  "status 0\n",
                  "--- stderr\n--- CHGDN.vasp\n",
                  ""});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.setting);
    const std::vector<std::string> all =
        outcomes_on_cpu_lists(*row.content, {}, {}, preloaded({row.setting}), row.args);
    EXPECT_TRUE(all[0].starts_with(row.begins)) << ending(all[0]);
    EXPECT_NE(all[0].find(row.holds), std::string::npos) << ending(all[0]);
    EXPECT_TRUE(all[0].ends_with(row.ends)) << ending(all[0]);
    for (std::size_t k = 1; k < all.size(); ++k) {
      EXPECT_TRUE(all[k] == all[0]) << "CPUs " << cpu_lists()[k] << ":\n"
                                    << ending(all[k]) << "one CPU:\n"
                                    << ending(all[0]);
    }
  }
}

// Around the first step that shares work among threads. A run on several
// CPUs makes every request for memory that a run on one makes, in the same
// order, and besides them only those of starting the pool's threads, all at
// that step and on the calling thread (the steps' buffers are mapped pages,
// not requests). Refusing a request the two runs share ends both alike
// ("Failed to allocate data!", status 1); refusing one of a thread's start
// leaves the work to fewer threads, and the run ends as it ends
// unhindered. The requests of each run are found from the library's log.
TEST(ThreadFailures, RefusedRequestAtTheFirstThreadedStepEndsAsOnOneCpu) {
  if (!e2e::runner_prefix().empty()) GTEST_SKIP() << "the preloaded malloc is a 64-bit library";
  if (e2e::kSanitized || e2e::kThreadSanitized) GTEST_SKIP() << "the sanitizers own malloc";
  if (cpu_lists().size() < 2 || !on_path("env")) GTEST_SKIP() << "needs env, taskset, two CPUs";
  const std::string spin = spin_file(
      64, [](std::size_t i) { return plain_value(i); },
      [](std::size_t i) { return plain_value(i, 1.0); });
  const std::vector<std::string> args = {"-c", "CHGCAR"};
  const std::string one_cpu = cpu_lists()[0];
  const std::vector<std::string> one = logged_requests(spin, args, one_cpu);
  const std::string unhindered = outcome_on(one_cpu, spin, args, {}, preloaded({}));
  ASSERT_TRUE(unhindered.starts_with("status 0\n")) << ending(unhindered);
  // The one-CPU ending with request n (numbered from 1) refused.
  const auto refusing = [&](const std::string& cpus, std::size_t n) {
    return outcome_on(cpus, spin, args, {},
                      preloaded({"VOXMILL_REFUSE_CALL=" + std::to_string(n)}));
  };
  for (std::size_t k = 1; k < cpu_lists().size(); ++k) {
    const std::string cpus = cpu_lists()[k];
    SCOPED_TRACE("CPUs " + cpus);
    const std::vector<std::string> several = logged_requests(spin, args, cpus);
    ASSERT_GT(several.size(), one.size()) << "no thread was started";
    // `shared` requests alike, then the `extra` of the threads' starts, then
    // the rest of the one-CPU run's requests.
    std::size_t shared = 0;
    while (shared < one.size() && one[shared] == several[shared]) ++shared;
    const std::size_t extra = several.size() - one.size();
    ASSERT_GE(shared, 3u);
    for (std::size_t i = shared; i < one.size(); ++i) {
      ASSERT_EQ(several[i + extra], one[i]) << "request " << i + extra + 1;
    }
    for (std::size_t i = shared; i < shared + extra; ++i) {
      EXPECT_TRUE(several[i].ends_with(" main")) << several[i];
    }
    // The last shared request, the first and the last of the threads'
    // starts, and the first request after them (the one-CPU run's next).
    const std::string last_shared = refusing(one_cpu, shared);
    const std::string next = refusing(one_cpu, shared + 1);
    EXPECT_TRUE(last_shared.ends_with(kRefused)) << ending(last_shared);
    EXPECT_TRUE(next.ends_with(kRefused)) << ending(next);
    EXPECT_TRUE(refusing(cpus, shared) == last_shared);
    EXPECT_TRUE(refusing(cpus, shared + 1) == unhindered);
    EXPECT_TRUE(refusing(cpus, shared + extra) == unhindered);
    EXPECT_TRUE(refusing(cpus, shared + extra + 1) == next);
  }
}

// A write beyond the file-size limit (set by prlimit in the child) is a
// refused write: failure 38 with the system's description of EFBIG, after
// the console of an unhindered run up to the XSF writer's progress line;
// the file holds exactly the bytes below the limit, those of an unhindered
// run, and no ".vasp" file is written.
TEST(ThreadFailures, AFileSizeLimitEndsTheRunWithAWriteFailure) {
  if (!on_path("prlimit")) GTEST_SKIP() << "needs prlimit";
  const std::string content = density_file(64);
  TempDir plain_dir;
  plain_dir.write("CHGCAR", content);
  const RunResult plain = run_voxmill({"-c", "CHGCAR"}, plain_dir);
  ASSERT_TRUE(ExitedWith(plain, 0));
  const std::string whole = plain_dir.read("CHGDEN.xsf");
  const std::string progress = " Writing to XCrySDen file, please wait...\n";
  const std::size_t console_end = plain.out.find(progress);
  ASSERT_NE(console_end, std::string::npos) << plain.out;
  const std::string console = plain.out.substr(0, console_end + progress.size());

  std::vector<std::string> cpu_words = {{}};  // no taskset where there is none
  if (!cpu_lists().empty()) cpu_words = cpu_lists();
  // Inside the first megabyte, and in the middle of the values.
  for (std::size_t limit : {std::size_t{1024000}, std::size_t{3000001}}) {
    ASSERT_LT(limit, whole.size());
    for (const std::string& cpus : cpu_words) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", CPUs " + cpus);
      TempDir dir;
      dir.write("CHGCAR", content);
      RunOptions options;
      options.wrapper = {"prlimit", "--fsize=" + std::to_string(limit)};
      if (!cpus.empty()) options.wrapper.insert(options.wrapper.end(), {"taskset", "-c", cpus});
      const RunResult r = run_voxmill({"-c", "CHGCAR"}, dir, options);
      EXPECT_TRUE(ExitedWith(r, 38));
      EXPECT_SAME_TEXT(console, r.out);
      EXPECT_SAME_TEXT("voxmill: " + std::string(std::strerror(EFBIG)) +
                           "\nvoxmill: severe (38): error during write, unit 100, file " +
                           dir.file("CHGDEN.xsf").string() + "\n",
                       r.err);
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "CHGDEN.xsf"}));
      const std::string cut = dir.read("CHGDEN.xsf");
      EXPECT_EQ(cut.size(), limit);
      EXPECT_TRUE(whole.compare(0, cut.size(), cut) == 0) << "not a prefix of the whole file";
    }
  }
}

}  // namespace
