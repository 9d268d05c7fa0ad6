#include "common/parallelism.hpp"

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

// Error slots of a job: 0 is lead(), i + 1 is piece i, so the lowest slot
// is the earliest failure in the order of a run on one thread.
constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();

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
  Job(const std::function<void()>* lead, std::size_t count,
      const std::function<void(std::size_t)>& work)
      : lead_(lead), count_(count), work_(work) {
    std::fegetenv(&env_);
  }

  // On the calling thread: lead(), then pieces until none is left.
  void run_on_caller() {
    InJob mark;
    if (lead_ != nullptr) {
      try {
        (*lead_)();
      } catch (...) {
        record(0, std::current_exception());
      }
    }
    run_pieces();
  }

  // On a pool thread: the caller's floating-point environment (rounding,
  // flush to zero), then pieces until none is left.
  void run_on_helper() {
    InJob mark;
    std::fesetenv(&env_);
    run_pieces();
  }

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Pieces are claimed in increasing order, so when one fails every piece
  // numbered below it has already been claimed and runs to its end.
  void run_pieces() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_ || i + 1 > first_failure_.load(std::memory_order_relaxed)) return;
      try {
        work_(i);
      } catch (...) {
        record(i + 1, std::current_exception());
      }
    }
  }

  void record(std::size_t slot, std::exception_ptr failure) {
    std::lock_guard lock(failure_mutex_);
    if (slot < failure_slot_) {
      failure_slot_ = slot;
      failure_ = std::move(failure);
      first_failure_.store(slot, std::memory_order_relaxed);
    }
  }

  const std::function<void()>* lead_;
  const std::size_t count_;
  const std::function<void(std::size_t)>& work_;
  std::fenv_t env_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failure_{kNoSlot};  // pieces above it need not start
  std::mutex failure_mutex_;
  std::size_t failure_slot_ = kNoSlot;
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
  // started leaves its share to the others.
  void run(Job& job, unsigned helpers) {
    std::lock_guard one_job(run_mutex_);
    {
      std::lock_guard lock(mutex_);
      while (threads_.size() < helpers) {
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (...) {
          break;
        }
      }
      job_ = &job;
      openings_ = helpers;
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
  unsigned openings_ = 0;  // helpers the current job still takes
  unsigned active_ = 0;    // helpers working on the current job
  bool stopping_ = false;
};

void run_job(const std::function<void()>* lead, std::size_t count, unsigned workers,
             const std::function<void(std::size_t)>& work) {
  // While lead() runs, the pieces have one thread fewer.
  const std::size_t threads = std::min<std::size_t>(workers, count + (lead != nullptr ? 1 : 0));
  if (threads <= 1 || in_job) {
    if (lead != nullptr) (*lead)();
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  Job job(lead, count, work);
  Pool::instance().run(job, static_cast<unsigned>(threads - 1));
  job.rethrow_failure();
}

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

unsigned output_worker_count() {
  const unsigned cpus = cpus_in_mask();
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const bool every_cpu = online > 0 && cpus >= static_cast<unsigned long>(online);
  return std::clamp<unsigned>(every_cpu && cpus > 2 ? cpus - 1 : cpus, 1, kMaxWorkers);
}

void run_pieces(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& work) {
  run_job(nullptr, count, workers, work);
}

void run_pieces_beside(const std::function<void()>& lead, std::size_t count, unsigned workers,
                       const std::function<void(std::size_t)>& work) {
  run_job(&lead, count, workers, work);
}

void run_ranges(std::size_t n, unsigned workers,
                const std::function<void(std::size_t, std::size_t)>& work) {
  constexpr std::size_t kMinRange = std::size_t{1} << 16;
  const std::size_t ranges =
      std::clamp<std::size_t>(n / kMinRange, 1, 4 * std::size_t{std::max(workers, 1u)});
  run_pieces(ranges, workers,
             [&](std::size_t i) { work(part_start(n, ranges, i), part_start(n, ranges, i + 1)); });
}

}  // namespace vox
