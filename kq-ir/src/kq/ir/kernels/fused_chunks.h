#pragma once
// Chunks of a fused step, shared by both precisions. A chunk is every amplitude that agrees
// on the bits at and above `bits` that are not block qubits: 2^kh runs of 2^bits neighbouring
// amplitudes (kh = block qubits at or above `bits`), gathered run after run into one buffer
// unless kh = 0, when the chunk is transformed in place. In the buffer a low block qubit q
// keeps its stride 2^q and the j-th high one has stride run << j, so the strides ascend with
// the local qubits and every block of the step lies whole in one chunk.
#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/fused_context.h"

namespace kq {

struct FusedChunkGeometry {
  unsigned k = 0;                          ///< block width K
  unsigned kl = 0;                         ///< block qubits below `bits`
  unsigned kh = 0;                         ///< block qubits at or above `bits`
  unsigned bits = 0;                       ///< log2 of the run length
  std::uint64_t run = 0;                   ///< amplitudes per run
  std::uint64_t runs = 0;                  ///< runs per chunk, 2^kh
  std::uint64_t length = 0;                ///< amplitudes per chunk
  std::uint64_t chunks = 0;                ///< chunks in the state
  std::array<unsigned, 10> qubits{};       ///< the block qubits
  std::array<std::uint64_t, 10> strides{};   ///< buffer stride of each local qubit, ascending
  std::array<std::uint64_t, 10> high_masks{};  ///< high block qubits in units of runs
  std::vector<std::uint64_t> run_offsets;  ///< state offset of each run from the chunk base
};

/// The chunks of a step with block masks `masks` (2..10 single bits, ascending, inside the
/// state) over a state of `len` >= 2^K amplitudes (a power of two): `bits` is the largest
/// count with bits + kh <= chunk_bits, at least 1, at most log2 len.
FusedChunkGeometry fused_chunk_geometry(std::span<const std::uint64_t> masks, std::uint64_t len,
                                        unsigned chunk_bits);

/// Cuts a block diagonal (entry l for local index l, at least 2^K entries) into one table
/// per run: entry x of run r is the entry of the local index whose low bits are the low
/// block qubits' bits of x and whose high bits are r. Each table has `period` entries, the
/// span of the low block qubits (at least 2). Empty in, empty out.
template <typename Entry>
std::vector<std::vector<Entry>> run_diagonal_entries(std::span<const Entry> block, const FusedChunkGeometry& g,
                                                     std::uint64_t period) {
  std::vector<std::vector<Entry>> out;
  if (block.empty()) return out;
  out.reserve(g.runs);
  for (std::uint64_t r = 0; r < g.runs; ++r) {
    std::vector<Entry> entries(period);
    for (std::uint64_t x = 0; x < period; ++x) {
      std::uint64_t local = r << g.kl;
      for (unsigned i = 0; i < g.kl; ++i) local |= ((x >> g.qubits[i]) & 1U) << i;
      KQ_CHECK(local < block.size(), "local index {} beyond a block diagonal of {}", local, block.size());
      entries[x] = block[local];
    }
    out.push_back(std::move(entries));
  }
  return out;
}

/// Period of the run tables: twice the highest low block qubit's stride, at least 2.
inline std::uint64_t run_diagonal_period(const FusedChunkGeometry& g) {
  return g.kl == 0 ? 2 : std::max<std::uint64_t>(2, std::uint64_t{2} << g.qubits[g.kl - 1]);
}

/// Per-thread gather buffer of the chunk runners, kept between steps so that the steady
/// state allocates nothing; one grown past 1 MiB is released after its loop.
template <typename T>
std::vector<std::complex<T>>& fused_chunk_scratch() {
  thread_local std::vector<std::complex<T>> scratch;
  return scratch;
}

/// Where buffer position p of a chunk lives: run p >> bits at base + offsets[run], position
/// p mod 2^bits inside it. A contiguous buffer is `linear` (one run of 2^63).
template <typename Amp>
struct RunMap {
  Amp* base = nullptr;
  const std::uint64_t* offsets = nullptr;
  unsigned bits = 63;

  static RunMap linear(Amp* buffer) {
    static constexpr std::uint64_t kZero[1] = {0};
    return {buffer, kZero, 63};
  }
  Amp* at(std::uint64_t p) const { return base + offsets[p >> bits] + (p & ((std::uint64_t{1} << bits) - 1)); }
  bool operator==(const RunMap& o) const { return base == o.base && offsets == o.offsets && bits == o.bits; }
};

/// A block diagonal cut into run tables (run_diagonal_entries): position p takes entry
/// p & mask of table p >> bits.
template <typename Amp>
struct RunDiagonal {
  const Amp* const* tables = nullptr;
  unsigned bits = 0;
  std::uint64_t mask = 0;

  const Amp* entry(std::uint64_t p) const { return tables[p >> bits] + (p & mask); }
};

/// Copies `length` positions from `from` to `to`, run by run (runs of the shorter map).
template <typename Amp>
void copy_runs(const RunMap<Amp>& from, const RunMap<Amp>& to, std::uint64_t length) {
  if (from == to) return;
  const std::uint64_t run = std::min(std::uint64_t{1} << std::min(from.bits, to.bits), length);
  for (std::uint64_t p = 0; p < length; p += run) std::memcpy(to.at(p), from.at(p), run * sizeof(Amp));
}

/// Calls transform(chunk, work) for every chunk of the state `amps`: `chunk` maps the chunk's
/// buffer positions (its runs one after another, g.length of them) to the state, `work` is
/// a contiguous buffer of g.length amplitudes: per-thread scratch, or the chunk itself when
/// it is one run. The transform reads the chunk and leaves its result there; on the pool
/// when `parallel` holds. Chunks are disjoint, so any split gives the same amplitudes.
template <typename T, typename Transform>
void for_each_fused_chunk(std::complex<T>* amps, const FusedChunkGeometry& g, bool parallel, Transform&& transform) {
  using Amp = std::complex<T>;
  constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
  const std::span<const std::uint64_t> high(g.high_masks.data(), g.kh);
  pool::for_each_range(
      g.chunks, pool::balanced_grain(g.chunks),
      [&](std::uint64_t lo, std::uint64_t hi) {
        std::vector<Amp>& scratch = fused_chunk_scratch<T>();
        if (g.kh > 0) scratch.resize(g.length);
        for (std::uint64_t x = lo; x < hi; ++x) {
          Amp* at = amps + (block_expansion(high, x) << g.bits);
          if (g.kh == 0) {
            transform(RunMap<Amp>::linear(at), at);
          } else {
            transform(RunMap<Amp>{at, g.run_offsets.data(), g.bits}, scratch.data());
          }
        }
        if (scratch.capacity() * sizeof(Amp) > kKeptBytes) std::vector<Amp>().swap(scratch);
      },
      parallel);
}

}  // namespace kq
