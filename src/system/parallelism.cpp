#include "system/parallelism.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>

namespace vox {

namespace {

// Stack of a pool thread. Items keep their data in the caller's storage
// and call nothing deep (a few KiB, some more under the sanitizers); the
// default (the stack limit, often 8 MiB a thread) would only take address
// space that a run under a memory limit needs for its grids. The stacks
// are the pool's own, so that ending the pool gives them back to the
// system. ThreadSanitizer refuses stacks below 1 MiB.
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

// A page below each stack that is never mapped for access: a stack that
// overflows faults there instead of running into other memory.
constexpr std::size_t kGuardBytes = 4096;

// Failure slots of a job: item i has slot i, so the lowest slot is the
// earliest failure in the order of a run on one thread.
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

class Job {
 public:
  Job(std::size_t count, FunctionRef<void(std::size_t)> work) : count_(count), work_(work) {
    std::fegetenv(&env_);
  }

  // On a pool thread: the caller's floating-point environment (rounding,
  // flush to zero), then items until none is left.
  void take_part() {
    std::fesetenv(&env_);
    claim_items();
  }

  // Items are claimed in increasing order, so when one fails every item
  // numbered below it has already been claimed and runs to its end.
  void claim_items() {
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

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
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

// Threads waiting for jobs: started as jobs need them, on stacks of the
// pool's own, and joined when the pool is ended (when the run needs their
// memory, and when the process ends). One job at a time.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  ~Pool() { end(); }

  // Whether the calling thread takes part in the current job: a job it
  // starts then runs on it alone (the pool is busy with the outer one).
  bool serves_a_job_here() {
    const pthread_t self = ::pthread_self();
    std::lock_guard lock(mutex_);
    if (job_ != nullptr && ::pthread_equal(caller_, self)) return true;
    for (std::size_t i = 0; i < started_; ++i) {
      if (::pthread_equal(helpers_[i].thread, self)) return true;
    }
    return false;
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
      start_threads(std::min<std::size_t>(helpers, kMaxWorkers - 1));
      job_ = &job;
      caller_ = ::pthread_self();
      openings_ = std::min<std::size_t>(helpers, started_);
    }
    wake_.notify_all();
    job.claim_items();
    std::unique_lock lock(mutex_);
    job_ = nullptr;
    openings_ = 0;  // a thread that wakes only now stays out
    idle_.wait(lock, [this] { return active_ == 0; });
  }

  // Stops and joins every pool thread and gives back their stacks; the
  // next job starts them again. Does nothing on a thread that takes part
  // in a job; waits for a job of another thread to end. Returns whether
  // there were threads to end.
  bool end() {
    if (serves_a_job_here()) return false;
    std::lock_guard one_job(run_mutex_);
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      count = started_;
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::size_t i = 0; i < count; ++i) {
      ::pthread_join(helpers_[i].thread, nullptr);
      ::munmap(helpers_[i].stack, kGuardBytes + kPoolThreadStack);
    }
    std::lock_guard lock(mutex_);
    started_ = 0;
    stopping_ = false;
    return count > 0;
  }

 private:
  struct Helper {
    pthread_t thread;
    void* stack;  // the guard page, then the stack
  };

  Pool() = default;

  // Up to `count` threads in all, as many as the system gives.
  void start_threads(std::size_t count) {
    while (started_ < count && start_thread(helpers_[started_])) ++started_;
  }

  bool start_thread(Helper& helper) {
    void* stack = ::mmap(nullptr, kGuardBytes + kPoolThreadStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return false;
    (void)::mprotect(stack, kGuardBytes, PROT_NONE);
    pthread_attr_t attr;
    bool started = false;
    if (::pthread_attr_init(&attr) == 0) {
      started = ::pthread_attr_setstack(&attr, static_cast<char*>(stack) + kGuardBytes,
                                        kPoolThreadStack) == 0 &&
                ::pthread_create(&helper.thread, &attr, serve, this) == 0;
      ::pthread_attr_destroy(&attr);
    }
    if (!started) {
      ::munmap(stack, kGuardBytes + kPoolThreadStack);
      return false;
    }
    helper.stack = stack;
    return true;
  }

  static void* serve(void* pool) {
    static_cast<Pool*>(pool)->serve();
    return nullptr;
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
      job.take_part();
      lock.lock();
      if (--active_ == 0) idle_.notify_all();
    }
  }

  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job has openings, or the pool stops
  std::condition_variable idle_;  // the last helper has left the job
  Helper helpers_[kMaxWorkers - 1] = {};
  std::size_t started_ = 0;  // helpers_[0, started_) are running threads
  Job* job_ = nullptr;
  pthread_t caller_ = {};     // the thread that runs job_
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
  const std::size_t thread_count = std::min<std::size_t>(workers, count);
  if (thread_count <= 1 || Pool::instance().serves_a_job_here()) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  Job job(count, work);
  Pool::instance().run(job, static_cast<unsigned>(thread_count - 1));
  job.rethrow_failure();
}

bool end_pool_threads() { return Pool::instance().end(); }

void run_ranges(std::size_t n, const ThreadSettings& threads,
                FunctionRef<void(std::size_t, std::size_t)> work) {
  const std::size_t min_range = std::max<std::size_t>(threads.min_shared_elements, 1);
  const std::size_t ranges =
      std::clamp<std::size_t>(n / min_range, 1, 4 * std::size_t{std::max(threads.workers, 1u)});
  run_items(ranges, threads.workers,
            [&](std::size_t i) { work(part_start(n, ranges, i), part_start(n, ranges, i + 1)); });
}

}  // namespace vox
