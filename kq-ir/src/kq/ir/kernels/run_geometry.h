#pragma once
// How a statevector run splits its work. A run is parallel when n >= 16 and the pool has at
// least two workers; chunked kernels then get 16 chunks of 2^n / 16 amplitudes, each told
// the global basis index of its first amplitude.
#include <algorithm>
#include <cstdint>

#include "kq/ir/base/pool.h"

namespace kq {

/// Smallest qubit count for which a run splits its steps over the pool.
inline constexpr std::uint64_t kParallelMinQubits = 16;

/// The parallel flag of a run on n qubits (the pool is asked only when n >= 16).
inline bool parallel_run(std::uint64_t n) {
  return n >= kParallelMinQubits && pool::worker_count() >= 2;
}

/// Chunk length of a run over `len` amplitudes: max(len / 16, 1024).
inline std::uint64_t chunk_length(std::uint64_t len) { return std::max<std::uint64_t>(len / 16, 1024); }

/// The run's chunk split, which fixes rounding (a phase-polynomial result depends on where
/// its chunk starts, a pair kernel's form on its span's length): body(start, length) on the
/// whole vector (serial) or on each chunk as an independent pool task (parallel), chunks
/// widened to whole blocks of `block` amplitudes. The start is also the chunk's global base.
template <typename Body>
void for_each_chunk(std::uint64_t len, bool parallel, Body&& body, std::uint64_t block = 1) {
  if (!parallel) {
    body(std::uint64_t{0}, len);
    return;
  }
  const std::uint64_t chunk = (chunk_length(len) + block - 1) / block * block;
  pool::parallel_for(
      0, (len + chunk - 1) / chunk,
      [&](std::uint64_t c) {
        const std::uint64_t start = c * chunk;
        body(start, std::min(len, start + chunk) - start);
      },
      true);
}

}  // namespace kq
