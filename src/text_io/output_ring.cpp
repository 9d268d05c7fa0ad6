#include "text_io/output_ring.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>

#include "text_io/output_stream.hpp"

namespace vox {

namespace {

enum class Slot : unsigned char { Open, Ready, Failed };  // the chunk in a slot

// The state the writer and the formatters share.
class Ring {
 public:
  Ring(OutputStream& out, const OutputRing& ring, ChunkFormat format)
      : out_(out), ring_(ring), format_(format) {}

  // Item 0 of the job.
  void write() {
    std::unique_lock lock(mutex_, std::defer_lock);
    try {
      lock.lock();
      write_in_order(lock);
    } catch (...) {
      failure_ = std::current_exception();
    }
    if (lock.owns_lock()) lock.unlock();
    stop_formatters();
  }

  // Every other item.
  void format() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stop_.load() || taken_ >= ring_.chunks || taken_ < written_ + ring_.slots;
      });
      if (stop_.load() || taken_ >= ring_.chunks) return;
      format_taken(lock, taken_++);
    }
  }

  std::size_t written() const { return written_; }
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  char* slot(std::size_t k) const { return ring_.buffer + k % ring_.slots * ring_.slot_bytes; }

  // Formats chunk k, taken under the lock, and says how it went.
  void format_taken(std::unique_lock<std::mutex>& lock, std::size_t k) {
    lock.unlock();
    Slot outcome = Slot::Ready;
    std::size_t size = 0;
    try {
      size = static_cast<std::size_t>(format_(k, slot(k)) - slot(k));
    } catch (...) {
      outcome = Slot::Failed;
    }
    lock.lock();
    state_[k % ring_.slots] = outcome;
    size_[k % ring_.slots] = size;
    changed_.notify_all();
  }

  void write_in_order(std::unique_lock<std::mutex>& lock) {
    while (written_ < ring_.chunks) {
      const std::size_t w = written_;
      if (taken_ == w) format_taken(lock, taken_++);
      changed_.wait(lock, [&] { return state_[w % ring_.slots] != Slot::Open; });
      if (state_[w % ring_.slots] == Slot::Failed) return;
      // The formatted chunks that follow in the ring go in the same write
      // up to the end of the ring: every chunk but the last fills its slot,
      // so their bytes lie one after another.
      std::size_t last = w + 1;
      std::size_t bytes = size_[w % ring_.slots];
      while (last < ring_.chunks && last % ring_.slots != 0 && last < taken_ &&
             state_[last % ring_.slots] == Slot::Ready) {
        bytes += size_[last % ring_.slots];
        ++last;
      }
      lock.unlock();
      out_.write_through(std::string_view(slot(w), bytes));
      lock.lock();
      for (std::size_t k = w; k < last; ++k) state_[k % ring_.slots] = Slot::Open;
      written_ = last;
      changed_.notify_all();
    }
  }

  // Formatters see the stop under the lock or are woken by the notify
  // after it; a lock that cannot be had (it never fails in practice)
  // still leaves the stop set for the next wake-up.
  void stop_formatters() {
    stop_.store(true);
    try {
      const std::lock_guard lock(mutex_);
    } catch (...) {
    }
    changed_.notify_all();
  }

  OutputStream& out_;
  const OutputRing& ring_;
  ChunkFormat format_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Slot state_[4 * kMaxWorkers] = {};
  std::size_t size_[4 * kMaxWorkers] = {};
  std::size_t taken_ = 0;    // chunks taken to be formatted
  std::size_t written_ = 0;  // chunks written
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;  // set by the writer alone, read after the job
};

}  // namespace

std::size_t write_ring(OutputStream& out, const OutputRing& ring, unsigned workers,
                       ChunkFormat format) {
  Ring shared(out, ring, format);
  run_items(workers, workers, [&](std::size_t j) {
    if (j == 0) {
      shared.write();
    } else {
      shared.format();
    }
  });
  shared.rethrow_failure();
  return shared.written();
}

}  // namespace vox
