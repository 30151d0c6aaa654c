/*
 * Allocates amplitude storage that is 64-byte aligned and left uninitialised, using aligned
 * operator new, and frees it with the matching aligned delete. set_size shrinks or regrows the
 * used length within the first allocation and never reallocates. zeros() fills a fresh buffer
 * piece by piece on the pool.
 */
#include "kq/ir/adjoint/amp_buffer.h"

#include <algorithm>
#include <new>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"

namespace kq::adjoint {
namespace {
constexpr std::align_val_t kAlign{64};
}

// The delete must pass the same alignment the allocation used.
void AmpBuffer::Free::operator()(std::complex<double>* p) const { ::operator delete(p, kAlign); }

AmpBuffer::AmpBuffer(std::uint64_t size) : size_(size), capacity_(size) {
  if (size == 0) return;
  // Keeps size * 16 bytes from wrapping around before the allocation.
  KQ_CHECK(size <= UINT64_MAX / sizeof(std::complex<double>), "buffer of {} amplitudes is too large", size);
  data_.reset(static_cast<std::complex<double>*>(::operator new(size * sizeof(std::complex<double>), kAlign)));
}

void AmpBuffer::set_size(std::uint64_t size) {
  KQ_CHECK(size <= capacity_, "buffer size {} above its capacity {}", size, capacity_);
  size_ = size;
}

AmpBuffer AmpBuffer::zeros(std::uint64_t size, bool parallel) {
  AmpBuffer b(size);
  constexpr std::uint64_t kPieces = 16;
  pool::for_each_range(
      size, (size + kPieces - 1) / kPieces,
      [&](std::uint64_t lo, std::uint64_t hi) { std::fill(b.data() + lo, b.data() + hi, std::complex<double>{}); },
      parallel);
  return b;
}

}  // namespace kq::adjoint
