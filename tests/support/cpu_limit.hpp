#pragma once
// Tests of work spread over threads run the same work on fewer CPUs too. They
// take those CPUs from the affinity mask the process was given, never from
// outside it (a batch job's cpuset refuses other CPUs, and taskset's choice
// is the user's), and skip a CPU count that the mask cannot hold.
#include <sched.h>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vox {

// The CPUs the calling thread may run on, in increasing order.
inline std::vector<int> mask_cpus() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    throw std::runtime_error("the affinity mask cannot be read");
  }
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(static_cast<std::size_t>(c), &set)) cpus.push_back(c);
  }
  return cpus;
}

// The CPU counts of a test's table that the calling thread's mask holds,
// in the table's order, and the reason the others are left out.
struct CpuCounts {
  std::vector<int> held;
  std::string not_held;  // empty when the mask holds every count
};

inline CpuCounts cpu_counts_in_mask(std::initializer_list<int> wanted) {
  const std::size_t have = mask_cpus().size();
  CpuCounts counts;
  std::string missing;
  for (int n : wanted) {
    if (static_cast<std::size_t>(n) <= have) {
      counts.held.push_back(n);
    } else {
      missing += (missing.empty() ? "" : ", ") + std::to_string(n);
    }
  }
  if (!missing.empty()) {
    counts.not_held =
        "not run on " + missing + " CPUs: the affinity mask holds " + std::to_string(have);
  }
  return counts;
}

// The CPUs the calling thread may run on, narrowed to the first `cpus` of
// them for the object's life: work spread over threads takes as many as the
// affinity mask allows. The mask must hold that many (cpu_counts_in_mask
// tells); the mask is never widened.
class CpuLimit {
 public:
  explicit CpuLimit(int cpus) {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) {
      throw std::runtime_error("the affinity mask cannot be read");
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    for (std::size_t c = 0; c < std::size_t{CPU_SETSIZE} && n < cpus; ++c) {
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &set);
        ++n;
      }
    }
    if (n < cpus) {
      throw std::logic_error("CpuLimit(" + std::to_string(cpus) + ") on a mask of " +
                             std::to_string(n) + " CPUs");
    }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
      throw std::runtime_error("the affinity mask cannot be narrowed");
    }
  }
  ~CpuLimit() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  CpuLimit(const CpuLimit&) = delete;
  CpuLimit& operator=(const CpuLimit&) = delete;

 private:
  cpu_set_t saved_;
};

}  // namespace vox
