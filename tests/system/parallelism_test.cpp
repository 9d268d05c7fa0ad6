#include "system/parallelism.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "../support/cpu_limit.hpp"
#include "../support/time_bound.hpp"
#include "model/plane_sums.hpp"

namespace vox {
namespace {

using std::chrono::milliseconds;

constexpr unsigned kWorkerCounts[] = {1, 2, 3, 8};

struct Failure {
  int item;
};

TEST(RunItems, EveryItemRunsOnce) {
  for (unsigned workers : kWorkerCounts) {
    for (std::size_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      run_items(count, workers, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1)
            << "item " << i << " of " << count << ", " << workers << " workers";
      }
    }
  }
}

TEST(RunItems, SeveralWorkersUseSeveralThreads) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  run_items(8, 4, [&](std::size_t) {
    std::this_thread::sleep_for(milliseconds(20));
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_GT(threads.size(), 1u);
}

TEST(RunItems, OneWorkerRunsInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  std::vector<std::thread::id> threads;
  run_items(5, 1, [&](std::size_t i) {
    order.push_back(i);
    threads.push_back(std::this_thread::get_id());
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Item 3 fails late, item 7 early: the report is item 3's, as on one
// thread, every item below 3 has run, and nothing runs after the return.
TEST(RunItems, EarliestFailureIsRethrownAfterEveryItemStopped) {
  for (unsigned workers : kWorkerCounts) {
    std::vector<std::atomic<int>> runs(12);
    std::atomic<int> running{0};
    try {
      run_items(12, workers, [&](std::size_t i) {
        running.fetch_add(1);
        runs[i].fetch_add(1);
        if (i == 3) std::this_thread::sleep_for(milliseconds(50));
        running.fetch_sub(1);
        if (i == 3 || i == 7) throw Failure{static_cast<int>(i)};
        std::this_thread::sleep_for(milliseconds(5));
      });
      ADD_FAILURE() << "no exception with " << workers << " workers";
    } catch (const Failure& f) {
      EXPECT_EQ(f.item, 3) << workers << " workers";
    }
    EXPECT_EQ(running.load(), 0);
    for (std::size_t i = 0; i <= 3; ++i) EXPECT_EQ(runs[i].load(), 1) << "item " << i;
    for (std::size_t i = 4; i < 12; ++i) EXPECT_LE(runs[i].load(), 1) << "item " << i;
  }
}

// Work that throws part-way, in the steps built on jobs (plane sums,
// element-wise ranges): the job ends as the same work in order on one
// thread ends, with the exception of the first element that throws and
// every element before it done, at the first, a middle or the last item.
TEST(RunItems, ThrowingWorkEndsAsInOrderOnOneThread) {
  constexpr std::size_t kPlanes = 96;
  constexpr std::size_t kPlanePoints = 1000;
  for (unsigned workers : {2u, 3u, 8u}) {
    ThreadSettings threads;
    threads.workers = workers;
    threads.min_shared_elements = 1000;
    for (std::size_t bad : {std::size_t{0}, kPlanes / 2 + 1, kPlanes - 1}) {
      SCOPED_TRACE(testing::Message() << workers << " threads, plane " << bad);
      std::vector<std::atomic<int>> done(kPlanes);
      within_seconds(60, [&] {
        try {
          for_each_plane(kPlanes, kPlanePoints, threads, [&](std::size_t k) {
            if (k >= bad && k % 7 == bad % 7) throw Failure{static_cast<int>(k)};
            done[k].fetch_add(1);
          });
          ADD_FAILURE() << "no exception";
        } catch (const Failure& f) {
          EXPECT_EQ(f.item, static_cast<int>(bad));
        }
      });
      for (std::size_t k = 0; k < bad; ++k) EXPECT_EQ(done[k].load(), 1) << "plane " << k;

      const std::size_t n = kPlanes * kPlanePoints;
      const std::size_t bad_element = bad * kPlanePoints + 3;
      std::vector<std::atomic<int>> elements(n);
      within_seconds(60, [&] {
        try {
          run_ranges(n, threads, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
              if (i >= bad_element) throw Failure{static_cast<int>(i)};
              elements[i].fetch_add(1);
            }
          });
          ADD_FAILURE() << "no exception";
        } catch (const Failure& f) {
          EXPECT_EQ(f.item, static_cast<int>(bad_element));
        }
      });
      for (std::size_t i = 0; i < bad_element; ++i) ASSERT_EQ(elements[i].load(), 1) << i;
    }
  }
}

// An item that runs a job of its own runs it on its own thread, and the
// outer job still finishes.
TEST(RunItems, JobInsideAnItemRunsOnThatThread) {
  std::atomic<int> inner_runs{0};
  std::atomic<int> elsewhere{0};
  run_items(4, 4, [&](std::size_t) {
    const auto self = std::this_thread::get_id();
    run_items(6, 4, [&](std::size_t) {
      inner_runs.fetch_add(1);
      if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
    });
  });
  EXPECT_EQ(inner_runs.load(), 24);
  EXPECT_EQ(elsewhere.load(), 0);
}

#if defined(__SSE__)
// The program flushes results below the normal range to zero; an item on
// any thread must compute as the caller does.
TEST(RunItems, ItemsComputeInTheCallersFloatingPointMode) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | _MM_FLUSH_ZERO_ON);
  volatile double tiny = DBL_MIN;
  std::vector<double> results(32, -1.0);
  run_items(results.size(), 8, [&](std::size_t i) {
    std::this_thread::sleep_for(milliseconds(1));
    results[i] = tiny / 3.0;
  });
  _mm_setcsr(saved);
  for (double r : results) EXPECT_EQ(r, 0.0);
}
#endif

// The count follows the calling thread's affinity mask (the process's, for
// the main thread), which taskset sets.
TEST(WorkerCount, FollowsTheAffinityMask) {
  const auto cpus = static_cast<unsigned>(mask_cpus().size());
  EXPECT_EQ(worker_count(), std::min(cpus, kMaxWorkers));
  const CpuCounts counts = cpu_counts_in_mask({1, 2, 3});
  for (int n : counts.held) {
    CpuLimit limit(n);
    EXPECT_EQ(worker_count(), static_cast<unsigned>(n));
  }
  if (!counts.not_held.empty()) {
    GTEST_SKIP() << counts.not_held;
  }
}

unsigned online_cpus() { return static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)); }

// Output formatting leaves one CPU to the system when the mask holds every
// CPU of the machine, and more than two of them.
TEST(WorkerCount, OutputLeavesOneCpuOfTheWholeMachineToTheSystem) {
  const auto cpus = static_cast<unsigned>(mask_cpus().size());
  const unsigned online = online_cpus();
  if (cpus < online) {
    GTEST_SKIP() << "the affinity mask holds " << cpus << " of the machine's " << online << " CPUs";
  }
  EXPECT_EQ(output_worker_count(), std::min(cpus > 2 ? cpus - 1 : cpus, kMaxWorkers));
}

// On a part of the machine it uses every CPU of the mask.
TEST(WorkerCount, OutputTakesEveryCpuOfAPartOfTheMachine) {
  const auto cpus = static_cast<unsigned>(mask_cpus().size());
  const unsigned online = online_cpus();
  if (cpus < online) {
    EXPECT_EQ(output_worker_count(), std::min(cpus, kMaxWorkers));
  }
  std::string not_run;
  for (unsigned n : {1u, 2u, 3u}) {
    if (n >= online || n > cpus) {
      not_run += (not_run.empty() ? "" : ", ") + std::to_string(n);
      continue;
    }
    CpuLimit limit(static_cast<int>(n));
    EXPECT_EQ(output_worker_count(), n);
  }
  if (!not_run.empty()) {
    GTEST_SKIP() << "not run on " << not_run << " CPUs: the affinity mask holds " << cpus
                 << " of the machine's " << online << " CPUs";
  }
}

// Parts tile [0, n) in order, sizes differing by at most one, even where
// n * parts would not fit in a size_t.
TEST(PartStart, PartsTileTheRangeEvenNearTheLargestSize) {
  const std::size_t max = static_cast<std::size_t>(-1);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{65536}, max / 3,
                        max - 1, max}) {
    for (std::size_t parts : {1u, 2u, 3u, 8u, 32u}) {
      EXPECT_EQ(part_start(n, parts, 0), 0u);
      EXPECT_EQ(part_start(n, parts, parts), n);
      for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t size = part_start(n, parts, i + 1) - part_start(n, parts, i);
        EXPECT_TRUE(size == n / parts || size == n / parts + 1) << n << " in " << parts;
      }
    }
  }
}

TEST(RunRanges, EveryElementOnce) {
  for (unsigned workers : kWorkerCounts) {
    for (std::size_t n : {0u, 1u, 65535u, 65536u, 1000003u}) {
      std::vector<std::atomic<int>> runs(n);
      ThreadSettings threads;
      threads.workers = workers;
      run_ranges(n, threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) runs[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << n;
    }
  }
}

}  // namespace
}  // namespace vox
