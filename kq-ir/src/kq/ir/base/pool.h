#pragma once
// The process-wide worker pool: threads of our own, started on first parallel use and sized
// by OMP_NUM_THREADS (else the processors this process may run on). Threading is a policy:
// callers write one loop body and these helpers run it serially or on the pool. A failure
// thrown by a body is carried back to the calling thread and rethrown there after the join.
// Idle workers spin briefly, then sleep, so a loaded machine is not made worse by them; a
// forked child starts a fresh pool on its first parallel call. for_each_range is the one
// split that only balances load; splits whose boundaries fix rounding (a run's 16 chunks, a
// sum's partials) keep their own rules beside the kernels that depend on them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "kq/ir/base/interrupt.h"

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

/// Pieces a balanced split hands each worker; more than one so that uneven pieces even out.
inline constexpr std::uint64_t kPiecesPerWorker = 8;

/// Piece length that cuts n items into about `per_worker` pieces per worker (fewer when n
/// is small): ceil(n / min(n, workers * per_worker)), at least 1.
inline std::uint64_t balanced_grain(std::uint64_t n, std::uint64_t per_worker = kPiecesPerWorker) {
  const std::uint64_t wanted = std::min(n, static_cast<std::uint64_t>(worker_count()) * per_worker);
  return wanted == 0 ? 1 : (n + wanted - 1) / wanted;
}

/// The load-balancing split: calls body(lo, hi) for the contiguous pieces [k * grain,
/// min((k + 1) * grain, n)) of [0, n), spread over the pool, each piece's indices to be
/// processed in ascending order. Serially (`parallel` false, one worker, inside a parallel
/// loop, or a single piece) the whole range is one call body(0, n). Only for bodies whose
/// result is the same under any split; pieces must write disjoint data.
template <typename Body>
void for_each_range(std::uint64_t n, std::uint64_t grain, Body&& body, bool parallel = true) {
  if (n == 0) return;
  grain = std::max<std::uint64_t>(grain, 1);
  const std::uint64_t pieces = (n - 1) / grain + 1;
  if (!parallel || pieces < 2 || worker_count() < 2 || in_worker()) {
    body(std::uint64_t{0}, n);
    return;
  }
  parallel_for(0, pieces, [&](std::uint64_t k) {
    const std::uint64_t lo = k * grain;
    body(lo, std::min(n, lo + grain));
  });
}

/// for_each_range over [0, n) in rounds of at most `round` items, one after another, each
/// cut by balanced_grain(items, per_worker); `poll` runs on the calling thread before every
/// round, so a long loop stops soon after the host asks. body(lo, hi) gets indices of
/// [0, n). False when stopped, the later rounds not run.
template <typename Body>
bool for_each_range_polled(std::uint64_t n, std::uint64_t round, InterruptPoll& poll, Body&& body,
                           bool parallel = true, std::uint64_t per_worker = kPiecesPerWorker) {
  round = std::max<std::uint64_t>(round, 1);
  for (std::uint64_t first = 0; first < n; first += round) {
    if (poll.stop()) return false;
    const std::uint64_t count = std::min(round, n - first);
    for_each_range(
        count, balanced_grain(count, per_worker),
        [&](std::uint64_t lo, std::uint64_t hi) { body(first + lo, first + hi); }, parallel);
  }
  return true;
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
