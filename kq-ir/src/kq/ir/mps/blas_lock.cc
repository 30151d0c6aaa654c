#include "kq/ir/mps/blas_lock.h"

#include <atomic>
#include <complex>
#include <new>

#include <cblas.h>

#include "kq/ir/base/memory_guard.h"

namespace kq::mps {
namespace {

std::mutex& blas_mutex() {
  static std::mutex m;
  return m;
}

std::atomic<bool> g_buffer_made{false};

}  // namespace

std::expected<void, Error> reserve_blas_buffer() {
  if (g_buffer_made.load(std::memory_order_acquire)) return {};
  if (auto ok = check_allocation(kBlasBufferBytes, "OpenBLAS work buffer of the MPS engine"); !ok) return ok;
  const std::lock_guard<std::mutex> lock(blas_mutex());
  if (!g_buffer_made.load(std::memory_order_relaxed)) {
    // Every complex product takes the buffer, however small: the build's complex kernels
    // have no small-matrix path (each x86-64 kernel's permit refuses every size).
    const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
    std::complex<double> a = one, b = one, c = zero;
    cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 1, 1, 1, &one, &a, 1, &b, 1, &zero, &c, 1);
    g_buffer_made.store(true, std::memory_order_release);
  }
  return {};
}

std::unique_lock<std::mutex> blas_lock() {
  if (!reserve_blas_buffer()) throw std::bad_alloc();
  return std::unique_lock<std::mutex>(blas_mutex());
}

}  // namespace kq::mps
