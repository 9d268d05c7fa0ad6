#pragma once
// Work spread over the CPUs the process may run on. A job is a number of
// pieces, each a call work(i) that touches only what piece i owns; the
// pieces run on the calling thread and on threads of one pool kept for the
// whole run (started on first use, joined when the process ends), so a job
// costs a wake-up, not a thread start.
#include <algorithm>
#include <cstddef>
#include <functional>

namespace vox {

// The most threads a job uses. Beyond this the grid work no longer gets
// faster: writing the output (one thread at a time) and the copies in and
// out of the system's cache then take the time.
inline constexpr unsigned kMaxWorkers = 8;

// Threads for the jobs of this run: the CPUs in the process's affinity mask
// (so `taskset` and batch schedulers that set the mask bound it), at most
// kMaxWorkers, at least 1. 1 means every job runs on the calling thread.
unsigned worker_count();

// Threads for formatting what goes to an output file: as worker_count(), but
// one fewer when the mask holds every CPU of the machine and more than two.
// The system needs a CPU of its own while files are written (it takes the
// bytes into its cache and writes them out in the background): with none
// left it preempts a formatting thread, and each round waits for it.
unsigned output_worker_count();

// Runs work(0), ..., work(count - 1) on up to `workers` threads, the calling
// thread among them, and returns when none of them runs any more. Every
// piece runs once, unless an exception stops the job: when pieces throw, the
// exception of the lowest-numbered one is rethrown here, after the pieces
// already started have finished; pieces numbered above one that threw may
// not run. With workers <= 1 the pieces run in order on the calling thread.
// Every piece runs in the calling thread's floating-point environment. A
// piece that starts a job of its own runs that job on its own thread.
void run_pieces(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& work);

// As run_pieces, while the calling thread first runs lead() and then joins
// the pieces. lead() counts as numbered before every piece: its exception is
// the one rethrown, and once it has thrown no further piece starts. With
// workers <= 1, lead() and then the pieces run in order on the calling thread.
void run_pieces_beside(const std::function<void()>& lead, std::size_t count, unsigned workers,
                       const std::function<void(std::size_t)>& work);

// Start of part i when [0, n) is cut into `parts` consecutive parts of
// sizes that differ by at most one (i = parts gives n); free of overflow
// for any n.
constexpr std::size_t part_start(std::size_t n, std::size_t parts, std::size_t i) {
  return i * (n / parts) + std::min(i, n % parts);
}

// Runs work(begin, end) over consecutive ranges that together cover [0, n),
// on up to `workers` threads; fewer than 65,536 elements are one range on
// the calling thread. For element-wise work, whose result does not depend
// on where the ranges are cut.
void run_ranges(std::size_t n, unsigned workers,
                const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace vox
