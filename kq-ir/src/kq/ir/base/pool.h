#pragma once
// The process-wide worker pool: threads of our own, started on first parallel use and sized
// by OMP_NUM_THREADS (else the processors this process may run on). Threading is a policy:
// callers write one loop body and these helpers run it serially or on the pool. A failure
// thrown by a body is carried back to the calling thread and rethrown there after the join.
// Idle workers spin briefly, then sleep, so a loaded machine is not made worse by them; a
// forked child starts a fresh pool on its first parallel call.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kq::pool {

/// Number of workers of the pool (at least 1), the calling thread included.
int worker_count();

/// Sets the number of workers (at least 1) for later parallel calls.
void set_worker_count(int n);

/// True on a pool thread and on a caller while it runs a parallel loop (nested loops then
/// run serially on the thread that meets them).
bool in_worker();

/// Calls task(context, i) for every i in [0, count), spread over the pool with the calling
/// thread taking part; each index is claimed by one thread. `task` must not throw.
void run_tasks(std::uint64_t count, void (*task)(void*, std::uint64_t) noexcept, void* context, int workers);

namespace detail {
class ErrorSlot {
 public:
  template <typename F>
  void run(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!error_) error_ = std::current_exception();
    }
  }
  void rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mu_;
  std::exception_ptr error_;
};

template <typename Body>
struct Loop {
  std::uint64_t begin;
  Body* body;
  ErrorSlot slot;
  static void task(void* self, std::uint64_t k) noexcept {
    auto* loop = static_cast<Loop*>(self);
    loop->slot.run([&] { (*loop->body)(loop->begin + k); });
  }
};
}  // namespace detail

/// Calls body(i) for every i in [begin, end), spread over the pool when `parallel`
/// holds and there is more than one worker; iterations must write disjoint data.
template <typename Body>
void parallel_for(std::uint64_t begin, std::uint64_t end, Body&& body, bool parallel = true) {
  if (end <= begin) return;
  const int workers = worker_count();
  if (!parallel || workers < 2 || in_worker() || end - begin < 2) {
    for (std::uint64_t i = begin; i < end; ++i) body(i);
    return;
  }
  using B = std::remove_reference_t<Body>;
  detail::Loop<B> loop{begin, &body, {}};
  run_tasks(end - begin, &detail::Loop<B>::task, &loop, workers);
  loop.slot.rethrow();
}

/// Splits [0, total) into `chunks` equal pieces (total divisible by chunks) and calls
/// body(start, length) for each, in parallel when `parallel` holds.
template <typename Body>
void parallel_chunks(std::uint64_t total, std::uint64_t chunks, Body&& body, bool parallel = true) {
  if (chunks == 0) return;
  const std::uint64_t len = total / chunks;
  parallel_for(0, chunks, [&](std::uint64_t c) { body(c * len, len); }, parallel);
}

/// Runs a and b, concurrently when the pool has at least two workers, and returns when
/// both are done.
template <typename A, typename B>
void join(A&& a, B&& b) {
  if (worker_count() < 2 || in_worker()) {
    a();
    b();
    return;
  }
  parallel_for(0, 2, [&](std::uint64_t i) {
    if (i == 0) {
      a();
    } else {
      b();
    }
  });
}

}  // namespace kq::pool
