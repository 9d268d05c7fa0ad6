#include "system/parallelism.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace vox {

namespace {

// Stack of a pool thread. Items keep their data in the caller's storage
// and call nothing deep (a few KiB, some more under the sanitizers); the
// default (the stack limit, often 8 MiB a thread) would only take address
// space that a run under a memory limit needs for its grids. The system
// keeps the stacks of ended threads for later ones, so they are not given
// back as kept memory. ThreadSanitizer refuses stacks below 1 MiB.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kPoolThreadStack = std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::size_t kPoolThreadStack = std::size_t{1} << 20;
#else
constexpr std::size_t kPoolThreadStack = std::size_t{256} << 10;
#endif
#else
constexpr std::size_t kPoolThreadStack = std::size_t{256} << 10;
#endif

// While it lives, threads started with std::thread get stacks of
// kPoolThreadStack bytes; the process's default comes back when it goes.
class PoolThreadStacks {
 public:
  PoolThreadStacks() {
    if (::pthread_getattr_default_np(&saved_) != 0) return;
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
      set_ = ::pthread_attr_setstacksize(&attr, kPoolThreadStack) == 0 &&
             ::pthread_setattr_default_np(&attr) == 0;
      ::pthread_attr_destroy(&attr);
    }
    if (!set_) ::pthread_attr_destroy(&saved_);
  }
  ~PoolThreadStacks() {
    if (!set_) return;
    (void)::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  PoolThreadStacks(const PoolThreadStacks&) = delete;
  PoolThreadStacks& operator=(const PoolThreadStacks&) = delete;

 private:
  pthread_attr_t saved_;
  bool set_ = false;
};

// Failure slots of a job: item i has slot i, so the lowest slot is the
// earliest failure in the order of a run on one thread.
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

// True on a thread while it takes part in a job: a job started there runs on
// that thread alone (the pool is busy with the outer one).
thread_local bool in_job = false;

class InJob {
 public:
  InJob() : saved_(in_job) { in_job = true; }
  ~InJob() { in_job = saved_; }
  InJob(const InJob&) = delete;
  InJob& operator=(const InJob&) = delete;

 private:
  bool saved_;
};

class Job {
 public:
  Job(std::size_t count, FunctionRef<void(std::size_t)> work) : count_(count), work_(work) {
    std::fegetenv(&env_);
  }

  void run_on_caller() {
    InJob mark;
    run_items();
  }

  // On a pool thread: the caller's floating-point environment (rounding,
  // flush to zero), then items until none is left.
  void run_on_helper() {
    InJob mark;
    std::fesetenv(&env_);
    run_items();
  }

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Items are claimed in increasing order, so when one fails every item
  // numbered below it has already been claimed and runs to its end.
  void run_items() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_ || i > first_failure_.load(std::memory_order_relaxed)) return;
      try {
        work_(i);
      } catch (...) {
        record(i, std::current_exception());
      }
    }
  }

  void record(std::size_t i, std::exception_ptr failure) {
    std::lock_guard lock(failure_mutex_);
    if (i < first_failure_.load(std::memory_order_relaxed)) {
      failure_ = std::move(failure);
      first_failure_.store(i, std::memory_order_relaxed);
    }
  }

  const std::size_t count_;
  FunctionRef<void(std::size_t)> work_;
  std::fenv_t env_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failure_{kNoFailure};  // items above it need not start
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

// Threads waiting for jobs, started as jobs need them and joined when the
// process ends. One job at a time.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs `job` on the calling thread and up to `helpers` pool threads;
  // returns when no thread works on it any more. A thread that cannot be
  // started leaves its share to the others. The wait here ends when the
  // items that started have ended: helpers leave the job once its items
  // are claimed.
  void run(Job& job, unsigned helpers) {
    std::lock_guard one_job(run_mutex_);
    {
      std::lock_guard lock(mutex_);
      start_threads(helpers);
      job_ = &job;
      openings_ = std::min<std::size_t>(helpers, threads_.size());
    }
    wake_.notify_all();
    job.run_on_caller();
    std::unique_lock lock(mutex_);
    job_ = nullptr;
    openings_ = 0;  // a thread that wakes only now stays out
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  Pool() = default;

  // Up to `count` threads in all, as many as the system gives.
  void start_threads(std::size_t count) {
    if (threads_.size() >= count) return;
    const PoolThreadStacks stacks;
    try {
      threads_.reserve(count);
      while (threads_.size() < count) threads_.emplace_back([this] { serve(); });
    } catch (...) {
      // No memory or no thread: the job runs on the threads there are.
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || openings_ > 0; });
      if (stopping_) return;
      --openings_;
      ++active_;
      Job& job = *job_;
      lock.unlock();
      job.run_on_helper();
      lock.lock();
      if (--active_ == 0) idle_.notify_all();
    }
  }

  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job has openings, or the pool stops
  std::condition_variable idle_;  // the last helper has left the job
  std::vector<std::thread> threads_;
  Job* job_ = nullptr;
  std::size_t openings_ = 0;  // helpers the current job still takes
  unsigned active_ = 0;       // helpers working on the current job
  bool stopping_ = false;
};

// The CPUs in the calling thread's affinity mask (0 when it cannot be read).
unsigned cpus_in_mask() {
  // The mask may be larger than the fixed cpu_set_t on machines with very
  // many CPUs: the call refuses a set too small with EINVAL.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int status = ::sched_getaffinity(0, size, set);
    const int err = errno;
    const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (status == 0) return static_cast<unsigned>(count);
    if (err != EINVAL) break;
  }
  return 0;
}

}  // namespace

unsigned worker_count() { return std::clamp<unsigned>(cpus_in_mask(), 1, kMaxWorkers); }

ThreadSettings ThreadSettings::for_this_process() {
  ThreadSettings settings;
  settings.workers = worker_count();
  settings.output_workers = output_worker_count();
  return settings;
}

unsigned output_worker_count() {
  const unsigned cpus = cpus_in_mask();
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const bool every_cpu = online > 0 && cpus >= static_cast<unsigned long>(online);
  return std::clamp<unsigned>(every_cpu && cpus > 2 ? cpus - 1 : cpus, 1, kMaxWorkers);
}

void run_items(std::size_t count, unsigned workers, FunctionRef<void(std::size_t)> work) {
  const std::size_t threads = std::min<std::size_t>(workers, count);
  if (threads <= 1 || in_job) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  Job job(count, work);
  Pool::instance().run(job, static_cast<unsigned>(threads - 1));
  job.rethrow_failure();
}

void run_ranges(std::size_t n, const ThreadSettings& threads,
                FunctionRef<void(std::size_t, std::size_t)> work) {
  const std::size_t min_range = std::max<std::size_t>(threads.min_shared_elements, 1);
  const std::size_t ranges =
      std::clamp<std::size_t>(n / min_range, 1, 4 * std::size_t{std::max(threads.workers, 1u)});
  run_items(ranges, threads.workers,
            [&](std::size_t i) { work(part_start(n, ranges, i), part_start(n, ranges, i + 1)); });
}

}  // namespace vox
