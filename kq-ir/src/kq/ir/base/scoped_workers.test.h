#pragma once
// Test-only helper: the pool's worker count for one scope, so a test can reach the parallel
// split even when the suite runs with OMP_NUM_THREADS=1.
#include <omp.h>

namespace kq::test {

/// Sets the worker count to `n` and restores the previous one on leaving the scope.
class ScopedWorkers {
 public:
  explicit ScopedWorkers(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ScopedWorkers() { omp_set_num_threads(saved_); }
  ScopedWorkers(const ScopedWorkers&) = delete;
  ScopedWorkers& operator=(const ScopedWorkers&) = delete;

 private:
  int saved_;
};

}  // namespace kq::test
