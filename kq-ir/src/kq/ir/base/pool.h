#pragma once
// The process-wide worker pool, on OpenMP. OMP_NUM_THREADS sizes it. Threading is a
// policy: callers write one loop body and these helpers run it serially or on the pool.
// A failure thrown by a body is carried back to the calling thread and rethrown there
// after the join (OpenMP regions must not be left by an exception).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include <omp.h>

namespace kq::pool {

/// Number of workers of the pool (at least 1).
inline int worker_count() {
  const int n = omp_get_max_threads();
  return n < 1 ? 1 : n;
}

/// True inside a parallel region (nested loops then run serially on the caller).
inline bool in_worker() { return omp_in_parallel() != 0; }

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
}  // namespace detail

/// Calls body(i) for every i in [begin, end), spread over the pool when `parallel`
/// holds and there is more than one worker; iterations must write disjoint data.
template <typename Body>
void parallel_for(std::uint64_t begin, std::uint64_t end, Body&& body, bool parallel = true) {
  if (end <= begin) return;
  if (!parallel || worker_count() < 2 || in_worker() || end - begin < 2) {
    for (std::uint64_t i = begin; i < end; ++i) body(i);
    return;
  }
  detail::ErrorSlot slot;
  const auto n = static_cast<std::int64_t>(end - begin);
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t k = 0; k < n; ++k) {
    slot.run([&] { body(begin + static_cast<std::uint64_t>(k)); });
  }
  slot.rethrow();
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
  detail::ErrorSlot slot;
#pragma omp parallel sections num_threads(2)
  {
#pragma omp section
    slot.run(a);
#pragma omp section
    slot.run(b);
  }
  slot.rethrow();
}

}  // namespace kq::pool
