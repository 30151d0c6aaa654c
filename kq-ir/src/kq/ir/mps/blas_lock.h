#pragma once
// The system BLAS as the engine shares it: one lock for every call, and OpenBLAS's work
// buffer made while there is room for it. The serial OpenBLAS gives wrong products when
// several threads call it at once (they share its buffers), so every call holds the lock.
// Its first call that needs a buffer maps one (128 MiB on x86-64), and when that mapping
// fails OpenBLAS retries for ever: the call never returns and Ctrl-C cannot stop it. So the
// engine makes the buffer itself, once per process, after the memory guard admitted it.
// The serial build keeps its buffers in one table for the whole process and a call takes
// the first free one, so with the calls one at a time the buffer made here serves every
// later call, on any thread: a worker's first call maps nothing new (only overlapping
// calls would map one each).
#include <cstdint>
#include <expected>
#include <mutex>

#include "kq/ir/base/error.h"

namespace kq::mps {

/// Bytes OpenBLAS maps for its work buffer (its BUFFER_SIZE on x86-64).
inline constexpr std::uint64_t kBlasBufferBytes = std::uint64_t{128} << 20;

/// Makes OpenBLAS's work buffer by one 1x1 product, once per process. Refuses (Memory,
/// "OpenBLAS work buffer of the MPS engine needs {} bytes, more than the {} bytes of memory
/// available") when the buffer does not fit the memory guard; the next call checks again.
/// After the first success it returns at once.
std::expected<void, Error> reserve_blas_buffer();

/// `reserve_blas_buffer`, then the lock, held for one BLAS or LAPACK call. A refused
/// reservation throws std::bad_alloc (a buffer that cannot be made); the drivers reserve
/// before any work, so that their callers see the guard's text instead.
std::unique_lock<std::mutex> blas_lock();

}  // namespace kq::mps
