#pragma once
// Tests of work spread over threads run the same work on fewer CPUs too.
#include <sched.h>

#include <cstddef>
#include <cstdlib>

namespace vox {

// The CPUs the calling thread may run on, narrowed to the first `cpus` of
// them for the object's life: work spread over threads takes as many as the
// affinity mask allows.
class CpuLimit {
 public:
  explicit CpuLimit(int cpus) {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) std::abort();
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    for (std::size_t c = 0; c < std::size_t{CPU_SETSIZE} && n < cpus; ++c) {
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &set);
        ++n;
      }
    }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) std::abort();
  }
  ~CpuLimit() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  CpuLimit(const CpuLimit&) = delete;
  CpuLimit& operator=(const CpuLimit&) = delete;

 private:
  cpu_set_t saved_;
};

}  // namespace vox
