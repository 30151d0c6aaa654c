/*
 * Implements the amplitude kernels of the adjoint method on a flat array of complex amplitudes.
 * One routine applies one-qubit gates, one applies phased two-qubit permutations and one applies
 * fixed Pauli gates, all in place; the others form overlaps conj(phi)·(G psi) or add a scaled
 * Pauli string into phi. Work either goes through the pool's range helper or through a local split
 * sized by power_of_two_chunk or block_chunk, both aiming at about four pieces per worker.
 * Parallel sums keep one partial per piece and add them afterwards in piece order.
 */
#include "kq/ir/adjoint/adjoint_kernels.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "kq/ir/adjoint/pair_steps.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/pauli_term.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/pair_dispatch.h"
#include "kq/ir/kernels/swap_blocks.h"

namespace kq::adjoint {
namespace {

// Floor of the power-of-two piece, so small states are not cut into tiny pieces.
constexpr std::uint64_t kMinPowerChunk = 4096;
// Copies below this length stay serial even when `parallel` is set.
constexpr std::uint64_t kParallelCopyMin = 65536;

std::uint64_t chunk_count(std::uint64_t len, std::uint64_t chunk) {
  KQ_CHECK(chunk != 0, "chunk_size must not be zero");
  // Rounded-up division, e.g. len 10, chunk 4 gives 3 pieces, the last one 2 long.
  return (len + chunk - 1) / chunk;
}

// conj(x) * y with the products formed one by one.
Amp conj_mul(Amp x, Amp y) {
  // (xr - i xi)(yr + i yi) expanded: real xr yr + xi yi, imaginary xr yi - xi yr.
  return {x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real()};
}

}  // namespace

std::uint64_t adjoint_workers() { return static_cast<std::uint64_t>(std::max(1, pool::worker_count())); }

std::uint64_t power_of_two_chunk(std::uint64_t len, std::uint64_t workers) {
  const std::uint64_t t = len / (4 * std::max<std::uint64_t>(workers, 1));
  // E.g. len 3·2^20, 8 workers: t = 98304, rounded up to 131072; a worker count of 0 is treated as
  // 1.
  return t <= kMinPowerChunk ? kMinPowerChunk : std::bit_ceil(t);
}

std::uint64_t block_chunk(std::uint64_t len, std::uint64_t q, std::uint64_t workers) {
  const std::uint64_t block = std::uint64_t{2} << q;
  const std::uint64_t t = len / (4 * std::max<std::uint64_t>(workers, 1));
  // t is rounded down to a multiple of the block, with one block at least: len 2^16, q 13, 4
  // workers gives block 16384 and t 4096, so chunk 16384.
  return std::max<std::uint64_t>(1, std::max(block, t) / block) * block;
}

void adjoint_apply_pair_gate(Amp* state, std::uint64_t len, const Amp* m, std::uint64_t q, bool parallel) {
  const std::uint64_t stride = std::uint64_t{1} << q;
  if (parallel) {
    // Own split: its chunk lengths pick the kernels and their final-pair forms.
    const std::uint64_t chunk = block_chunk(len, q, adjoint_workers());
    // A chunk that covers the whole state falls through to the serial dispatch.
    if (chunk < len) {
      pool::parallel_for(0, chunk_count(len, chunk), [&](std::uint64_t c) {
        const std::uint64_t start = c * chunk;
        // Whole blocks per chunk keep every pair (j, j + 2^q) inside one chunk; the last chunk is
        // cut to the remaining length.
        apply_pair_dispatch_chunk(stride, m, state + start, std::min(chunk, len - start));
      });
      return;
    }
  }
  apply_pair_dispatch(state, len, stride, m);
}

void adjoint_apply_monomial_pair(Amp* state, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                                 const std::uint8_t* cols, const Amp* entries, bool parallel) {
  const std::uint64_t lo = std::min(q0, q1), hi = std::max(q0, q1);
  const std::uint64_t m0 = std::uint64_t{1} << q0, m1 = std::uint64_t{1} << q1;
  const std::uint8_t c[4] = {cols[0], cols[1], cols[2], cols[3]};
  const Amp e[4] = {entries[0], entries[1], entries[2], entries[3]};
  const std::uint64_t groups = len / 4;
  // Every group's values are the same under any split and in either body.
  const bool wide = lo >= 1 && simd_enabled();
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t first, std::uint64_t last) {
        if (wide) {
          pair_avx2::monomial_groups_avx2(state, q0, q1, c, e, first, last);
          return;
        }
        for (std::uint64_t i = first; i < last; ++i) {
          const std::uint64_t base = detail::insert_zero(detail::insert_zero(i, lo), hi);
          const std::uint64_t x[4] = {base, base + m1, base + m0, base + m0 + m1};
          // All four members are read before any is written, since a permutation reads members
          // that the same group overwrites.
          const Amp a[4] = {state[x[0]], state[x[1]], state[x[2]], state[x[3]]};
          // Member r (local index 2·bit(q0) + bit(q1)) takes entry r times the member at column
          // c[r].
          for (int r = 0; r < 4; ++r) state[x[r]] = simd::mul_plain(e[r], a[c[r]]);
        }
      },
      parallel);
}

void adjoint_apply_fixed_gate(Amp* state, std::uint64_t len, std::uint8_t code, std::uint64_t q, std::uint64_t n) {
  // Keeps the shift 1 << q in range and leaves the state unchanged for qubits past n.
  if (q >= n || q >= 63) return;
  // Only the first 2^n amplitudes are touched, and n is capped at 63 for the shift.
  const std::uint64_t count = std::min(len, std::uint64_t{1} << std::min<std::uint64_t>(n, 63));
  const std::uint64_t d = std::uint64_t{1} << q;
  switch (code) {
    case 1: {
      const bool wide = q >= 1 && simd_enabled();
      // Each block of 2d amplitudes swaps its low half (bit q clear) with its high half; a
      // trailing partial block is skipped.
      for (std::uint64_t b = 0; b + 2 * d <= count; b += 2 * d) {
        if (wide) {
          simd::swap_blocks(state, b, b + d, d);
        } else {
          std::swap_ranges(state + b, state + b + d, state + b + d);
        }
      }
      break;
    }
    case 2:
      for (std::uint64_t b = 0; b + 2 * d <= count; b += 2 * d) {
        for (std::uint64_t i = b; i < b + d; ++i) {
          const Amp a = state[i], c = state[i + d];
          state[i] = Amp(c.imag(), -c.real());   // -i * c
          state[i + d] = Amp(-a.imag(), a.real());  // i * a
        }
      }
      break;
    // Z negates only the high halves, so b starts at d and steps over whole blocks.
    case 3:
      for (std::uint64_t b = d; b < count; b += 2 * d) {
        for (std::uint64_t i = b; i < b + d; ++i) state[i] = -state[i];
      }
      break;
    default:
      break;
  }
}

Amp adjoint_generator_overlap(std::uint8_t code, const Amp* phi, const Amp* psi, std::uint64_t q,
                              std::uint64_t start, std::uint64_t end) {
  // Codes outside 1..3 give zero, matching adjoint_apply_fixed_gate changing nothing.
  if (code < 1 || code > 3) return {};
  const std::uint64_t d = std::uint64_t{1} << q;
  Amp sum{};
  for (std::uint64_t b = start; b < end; b += 2 * d) {
    // Low half of a block: (G psi)[j] is psi[j + d] for X, -i psi[j + d] for Y and psi[j] for Z.
    for (std::uint64_t j = b; j < b + d; ++j) {
      const Amp p = psi[j + d];
      switch (code) {
        case 1: sum += conj_mul(phi[j], p); break;
        case 2: sum += conj_mul(phi[j], Amp(p.imag(), -p.real())); break;  // -i psi[j + d]
        default: sum += conj_mul(phi[j], psi[j]); break;
      }
    }
    // High half: psi[j - d] for X, i psi[j - d] for Y and -psi[j] for Z.
    for (std::uint64_t j = b + d; j < b + 2 * d; ++j) {
      const Amp p = psi[j - d];
      switch (code) {
        case 1: sum += conj_mul(phi[j], p); break;
        case 2: sum += conj_mul(phi[j], Amp(-p.imag(), p.real())); break;  // i psi[j - d]
        default: sum -= conj_mul(phi[j], psi[j]); break;
      }
    }
  }
  return sum;
}

double adjoint_generator_overlap_im(std::uint8_t code, const Amp* phi, const Amp* psi, std::uint64_t len,
                                    std::uint64_t q, bool parallel) {
  if (parallel) {
    // Own split: the chunk boundaries fix the summation order.
    const std::uint64_t chunk = block_chunk(len, q, adjoint_workers());
    if (chunk < len) {
      // One partial per block chunk; only their imaginary parts are added, in chunk order.
      std::vector<Amp> partial(chunk_count(len, chunk));
      pool::parallel_for(0, partial.size(), [&](std::uint64_t c) {
        partial[c] = adjoint_generator_overlap(code, phi, psi, q, c * chunk, std::min((c + 1) * chunk, len));
      });
      double sum = 0.0;
      for (const Amp& p : partial) sum += p.imag();
      return sum;
    }
  }
  return adjoint_generator_overlap(code, phi, psi, q, 0, len).imag();
}

double adjoint_pauli_pair_overlap(const Amp* phi, const Amp* psi, std::uint64_t len, std::uint8_t code_a,
                                  std::uint64_t a, std::uint8_t code_b, std::uint64_t b) {
  PauliMasks m;
  add_pauli(m, code_a, a);
  add_pauli(m, code_b, b);
  // Bits set in both masks are handled as Y, bits only in `sign` as Z; `flip` gives the source
  // index.
  const std::uint64_t y_mask = m.flip & m.sign, z_mask = m.sign & ~m.flip;
  double sum = 0.0;
  for (std::uint64_t i = 0; i < len; ++i) {
    Amp w = psi[i ^ m.flip];
    // Z contributes -1 when an odd number of its qubits are set in i.
    if (std::popcount(i & z_mask) & 1) w = -w;
    // Each Y is an exact quarter turn (parts swapped, signs changed), so their order does
    // not matter.
    for (std::uint64_t ys = y_mask; ys != 0; ys &= ys - 1) {
      // ys & -ys isolates the lowest Y bit: the factor is i where i has that bit set and -i where
      // it is clear, as Y|0> = i|1>.
      w = (i & ys & -ys) ? Amp(-w.imag(), w.real()) : Amp(w.imag(), -w.real());
    }
    // Im(conj(phi[i]) · w) written out as phi.re·w.im - phi.im·w.re.
    sum += phi[i].real() * w.imag() - phi[i].imag() * w.real();
  }
  return sum;
}

void apply_pauli_string_chunk(Amp* chunk, std::uint64_t chunk_index, std::uint64_t chunk_size,
                              std::uint64_t chunk_length, std::uint64_t x_mask, std::uint64_t z_mask, Amp c,
                              const Amp* psi) {
  // The Z sign uses the global index, so it comes from chunk_index times chunk_size, not from k.
  const std::uint64_t i0 = chunk_index * chunk_size;
  const Amp minus = -c;
  for (std::uint64_t k = 0; k < chunk_length; ++k) {
    const std::uint64_t i = i0 + k;
    // The popcount is skipped when no Z bit exists.
    const Amp& cc = (z_mask != 0 && (std::popcount(i & z_mask) & 1)) ? minus : c;
    chunk[k] += simd::mul_plain(cc, psi[i ^ x_mask]);
  }
}

void add_pauli_string(Amp* phi, const Amp* psi, std::uint64_t len, std::uint64_t x_mask, std::uint64_t z_mask,
                      Amp c, bool parallel) {
  const std::uint64_t chunk = power_of_two_chunk(len, adjoint_workers());
  pool::for_each_range(
      len, chunk,
      [&](std::uint64_t lo, std::uint64_t hi) {
        // lo / chunk gives the chunk index, so the global start i0 equals lo when ranges begin on
        // multiples of chunk.
        apply_pauli_string_chunk(phi + lo, lo / chunk, chunk, hi - lo, x_mask, z_mask, c, psi);
      },
      parallel);
}

void adjoint_parallel_copy(const Amp* src, Amp* dst, std::uint64_t len, bool parallel) {
  pool::for_each_range(
      len, power_of_two_chunk(len, adjoint_workers()),
      [&](std::uint64_t lo, std::uint64_t hi) { std::copy(src + lo, src + hi, dst + lo); },
      parallel && len >= kParallelCopyMin);
}

Amp adjoint_dense_overlap(const Amp* phi, const Amp* psi, std::uint64_t len, std::span<const std::uint64_t> qubits,
                          std::span<const Amp> a, bool parallel) {
  const std::uint64_t k = qubits.size();
  KQ_CHECK(k == 1 || k == 2, "dense overlap on {} qubits", k);
  const std::uint64_t dim = std::uint64_t{1} << k;
  KQ_CHECK(a.size() == dim * dim, "dense overlap matrix of {} entries on {} qubits", a.size(), k);
  std::uint64_t offset[4] = {0, 0, 0, 0};
  for (std::uint64_t l = 0; l < dim; ++l) {
    for (std::uint64_t i = 0; i < k; ++i) {
      // Bit k-1-i of local index l selects qubits[i]: for qubits {15, 2}, l = 2 gives offset 2^15,
      // l = 1 gives 2^2 and l = 3 gives both.
      if ((l >> (k - 1 - i)) & 1) offset[l] |= std::uint64_t{1} << qubits[i];
    }
  }
  const std::uint64_t lo = std::min(qubits.front(), qubits.back()), hi = std::max(qubits.front(), qubits.back());
  // One group per setting of the other bits: len / 2^k groups.
  const std::uint64_t groups = len >> k;
  auto piece = [&](std::uint64_t first, std::uint64_t last) {
    Amp sum{};
    for (std::uint64_t g = first; g < last; ++g) {
      std::uint64_t base = detail::insert_zero(g, lo);
      // For k = 1, lo equals hi, so only one zero is inserted.
      if (k == 2) base = detail::insert_zero(base, hi);
      Amp x[4];
      for (std::uint64_t l = 0; l < dim; ++l) x[l] = psi[base + offset[l]];
      for (std::uint64_t r = 0; r < dim; ++r) {
        Amp acc{};
        for (std::uint64_t c = 0; c < dim; ++c) acc += simd::mul_plain(a[r * dim + c], x[c]);
        // Row r of A times the gathered group, then weighted by conj(phi) at that row's amplitude.
        sum += conj_mul(phi[base + offset[r]], acc);
      }
    }
    return sum;
  };
  // Serial when not parallel or with fewer than two groups to split.
  if (!parallel || groups < 2) return piece(0, groups);
  // Own split: the piece boundaries fix the summation order.
  const std::uint64_t size = std::max<std::uint64_t>(1, groups / (4 * adjoint_workers()));
  std::vector<Amp> partial(chunk_count(groups, size));
  pool::parallel_for(0, partial.size(), [&](std::uint64_t c) {
    partial[c] = piece(c * size, std::min(groups, (c + 1) * size));
  });
  Amp sum{};
  // Partials are added in piece order, fixing the rounding for a given piece size.
  for (const Amp& p : partial) sum += p;
  return sum;
}

}  // namespace kq::adjoint
