#pragma once
// Test-only helper: the pool's worker count for one scope, so a test can reach the parallel
// split even when the suite runs with OMP_NUM_THREADS=1.
#include "kq/ir/base/pool.h"

namespace kq::test {

/// Sets the worker count to `n` and restores the previous one on leaving the scope.
class ScopedWorkers {
 public:
  explicit ScopedWorkers(int n) : saved_(pool::worker_count()) { pool::set_worker_count(n); }
  ~ScopedWorkers() { pool::set_worker_count(saved_); }
  ScopedWorkers(const ScopedWorkers&) = delete;
  ScopedWorkers& operator=(const ScopedWorkers&) = delete;

 private:
  int saved_;
};

}  // namespace kq::test
