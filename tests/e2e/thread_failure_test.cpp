// Failures on the threads that read and write a density file end the run as
// it ends on one CPU: the same console, standard error, exit status and
// files, whatever number of CPUs the program may use.
#include <sched.h>

#include <cstddef>
#include <cstdio>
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

// A density file of one grid block of n x n x n values, five to a line in
// the layout density files are written in, for two atoms; the value at
// `odd_at` (when given) replaced by `odd`.
std::string density_file(int n, std::size_t odd_at = 0, const std::string& odd = "") {
  std::string text =
      "two atoms\n   1.00000000000000\n     5.430000    0.000000    0.000000\n"
      "     0.000000    5.430000    0.000000\n     0.000000    0.000000    5.430000\n"
      "   Si\n     2\nDirect\n  0.000000  0.000000  0.000000\n"
      "  0.250000  0.250000  0.250000\n \n";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d\n", n, n, n);
  text += buf;
  const std::size_t count =
      static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i) {
    if (!odd.empty() && i == odd_at) {
      text += " " + odd;
    } else {
      std::snprintf(buf, sizeof buf, " %.11E", 1.0 + static_cast<double>(i % 1000) / 7.0);
      text += buf;
    }
    if (i % 5 == 4 || i + 1 == count) text += '\n';
  }
  return text;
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

// Runs `voxmill -c CHGCAR` on `content` on each CPU list; the first (one CPU)
// sets the ending the others must show.
std::vector<std::string> outcomes_on_cpu_lists(const std::string& content,
                                               const std::vector<std::string>& wrapper,
                                               const RunOptions& base) {
  std::vector<std::string> all;
  for (const std::string& cpus : cpu_lists()) {
    TempDir dir;
    dir.write("CHGCAR", content);
    RunOptions options = base;
    options.wrapper = wrapper;
    options.wrapper.insert(options.wrapper.end(), {"taskset", "-c", cpus});
    options.timeout = std::chrono::seconds(60);
    all.push_back(outcome(run_voxmill({"-c", "CHGCAR"}, dir, options), dir));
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

}  // namespace
