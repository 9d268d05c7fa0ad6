#pragma once
// Work spread over the CPUs the process may run on. A job is a number of
// items, each a call work(i) that touches only what item i owns; the items
// run on the calling thread and on threads of one pool, started on first
// use and kept until the pool is ended, so a job costs a wake-up, not a
// thread start. Whatever a job's items need is taken before the job by the
// step that runs it; the pool's threads keep nothing from one job to the
// next. The steps decide on the calling thread, between jobs, where an
// item's results go and whether the work goes on; the one job whose items
// wait for each other, the output writer's ring, says how its waits end.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace vox {

class ScratchPages;

// A callable handed down for the length of one call, without a copy or an
// allocation: it refers to the caller's callable, which must outlive it. So
// that sharing work among threads allocates nothing on the calling thread
// that the same work on one thread would not.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& f)
  noexcept
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// The most threads a job uses. `bench/run.sh --sizes 160 --scaling 1,2,4,8`
// shows where more threads stop paying: from about eight on, writing the
// output and the copies in and out of the system's cache take the time.
inline constexpr unsigned kMaxWorkers = 8;

// Threads for the jobs of this run: the CPUs in the process's affinity mask
// (so `taskset` and batch schedulers that set the mask bound it), at most
// kMaxWorkers, at least 1. 1 means every job runs on the calling thread.
unsigned worker_count();

// Threads for formatting what goes to an output file: as worker_count(), but
// one fewer when the mask holds every CPU of the machine and more than two.
// The system needs a CPU of its own while files are written (it takes the
// bytes into its cache and writes them out in the background): with none
// left it preempts a formatting thread, and the others wait for its chunk.
unsigned output_worker_count();

// How one run shares its work among threads: how many, and the sizes from
// which work is shared and into which it is cut. The bytes a run writes do
// not depend on any of them. The defaults of the sizes suit large files;
// tests and fuzz targets set them small to reach the threaded paths with
// small inputs. Default-constructed settings keep all work on the calling
// thread.
struct ThreadSettings {
  unsigned workers = 1;         // threads for reading, sums and element-wise work
  unsigned output_workers = 1;  // threads formatting an output file
  // A grid block is read on the threads while at least this many of its
  // values are left.
  std::size_t parallel_values = std::size_t{1} << 15;
  // Text that one thread reads from the file and works on at a time (a line
  // piece).
  std::size_t read_piece_bytes = std::size_t{256} << 10;
  // How far past the end of its text a line piece looks for the end of the line
  // that crosses it; a longer line ends the threads' round there.
  std::size_t line_search_bytes = std::size_t{4} << 10;
  // Lines of the output that one thread formats at a time; a record is
  // formatted on the threads from two such chunks on.
  std::size_t output_chunk_lines = 2048;
  // Element-wise work and plane sums over fewer elements stay on the calling
  // thread.
  std::size_t min_shared_elements = std::size_t{1} << 16;
  // The run's scratch pages, which its threaded steps work in; null: each
  // step takes pages of its own and gives them back when it ends.
  ScratchPages* scratch = nullptr;

  // The settings of a run of the program: the thread counts above, the
  // default sizes.
  static ThreadSettings for_this_process();
};

// Runs work(0), ..., work(count - 1) on up to `workers` threads, the calling
// thread among them, and returns when none of them runs any more. Every
// item runs once, unless an exception stops the job: when items throw, the
// exception of the lowest-numbered one is rethrown here, after the items
// already started have finished; items numbered above one that threw may
// not run. Items are started in increasing order, so every item numbered
// below the one whose exception is rethrown has run to its end: the ending
// is the one of running the items in order on one thread. A pool thread
// that cannot be started leaves its share to the others, down to the
// calling thread alone. With workers <= 1 the items run in order on the
// calling thread. Every item runs in the calling thread's floating-point
// environment. An item that starts a job of its own runs that job on its
// own thread.
void run_items(std::size_t count, unsigned workers, FunctionRef<void(std::size_t)> work);

// Ends the pool's threads and gives back their stacks, so that a run short
// of memory has it for its own storage; the next job starts threads again.
// Does nothing on a thread that takes part in a job. Returns whether there
// were threads to end.
bool end_pool_threads();

// Start of part i when [0, n) is cut into `parts` consecutive parts of
// sizes that differ by at most one (i = parts gives n); free of overflow
// for any n.
constexpr std::size_t part_start(std::size_t n, std::size_t parts, std::size_t i) {
  return i * (n / parts) + std::min(i, n % parts);
}

// Runs work(begin, end) over consecutive ranges that together cover [0, n),
// on up to threads.workers threads; fewer than threads.min_shared_elements
// elements are one range on the calling thread. For element-wise work,
// whose result does not depend on where the ranges are cut.
void run_ranges(std::size_t n, const ThreadSettings& threads,
                FunctionRef<void(std::size_t, std::size_t)> work);

}  // namespace vox
