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

/// Calls body(start, length) for the pieces [c * piece, min((c + 1) * piece, len)), as
/// independent pool tasks when `parallel`. The start is also the piece's global base.
template <typename Body>
void for_each_span(std::uint64_t len, std::uint64_t piece, bool parallel, Body&& body) {
  if (len == 0) return;
  const std::uint64_t count = (len + piece - 1) / piece;
  pool::parallel_for(
      0, count,
      [&](std::uint64_t c) {
        const std::uint64_t start = c * piece;
        body(start, std::min(len, start + piece) - start);
      },
      parallel);
}

/// Runs body(start, length) on the whole vector (serial) or on each chunk (parallel).
template <typename Body>
void for_each_chunk(std::uint64_t len, bool parallel, Body&& body) {
  if (!parallel) {
    body(std::uint64_t{0}, len);
    return;
  }
  for_each_span(len, chunk_length(len), true, body);
}

}  // namespace kq
