#pragma once
// Register-blocked pair sweeps of a fused step, for both precisions; include only from
// files compiled for AVX2+FMA. A group of G = 2 or 3 consecutive local qubits is applied
// per load and store: the 2^G registers holding the amplitudes that differ only in the
// group's bits are loaded, matrix i of the group updates its pairs in registers, then
// matrix i + 1, and the registers are stored. Every amplitude sees the same products in the
// same form, in the same order of matrices, as with one whole-buffer sweep per qubit; only
// the trips through the cache are fewer.
//
// `Lanes` describes a register: type V holding W amplitudes, load, store, add, and a matrix
// type M with mul(x, matrix, e) giving x times entry e in the wanted rounding form.
#include <cstdint>

namespace kq::fused_sweeps {

/// One register group: the 2^G registers at p + off[r], matrix after matrix.
template <typename Lanes, unsigned G>
__attribute__((target("avx2,fma"))) inline void group_body(typename Lanes::Amp* p, const std::uint64_t* off,
                                                           const typename Lanes::M* mat) {
  using V = typename Lanes::V;
  constexpr unsigned R = 1U << G;
  V v[R];
#pragma GCC unroll 8
  for (unsigned r = 0; r < R; ++r) v[r] = Lanes::load(p + off[r]);
#pragma GCC unroll 3
  for (unsigned i = 0; i < G; ++i) {
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r) {
      if (((r >> i) & 1U) != 0) continue;
      const V a = v[r], b = v[r | (1U << i)];
      v[r] = Lanes::add(Lanes::mul(a, mat[i], 0), Lanes::mul(b, mat[i], 1));
      v[r | (1U << i)] = Lanes::add(Lanes::mul(a, mat[i], 2), Lanes::mul(b, mat[i], 3));
    }
  }
#pragma GCC unroll 8
  for (unsigned r = 0; r < R; ++r) Lanes::store(p + off[r], v[r]);
}

/// Applies matrices m[4i .. 4i+3] for i = 0 .. G-1 in order, matrix i on every pair
/// (p, p + st[i]) with bit st[i] of p clear, over `length` amplitudes. The strides are
/// powers of two, ascending, each at least W; length is a multiple of 2 * st[G-1].
template <typename Lanes, unsigned G>
__attribute__((target("avx2,fma"))) inline void group_sweep(typename Lanes::Amp* s, std::uint64_t length, const std::uint64_t* st,
                                               const typename Lanes::Amp* m) {
  using M = typename Lanes::M;
  constexpr unsigned R = 1U << G;
  constexpr std::uint64_t W = Lanes::W;
  M mat[G];
  for (unsigned i = 0; i < G; ++i) mat[i] = Lanes::load_matrix(m + 4 * i);
  std::uint64_t off[R];
  for (unsigned r = 0; r < R; ++r) {
    off[r] = 0;
    for (unsigned i = 0; i < G; ++i) {
      if (((r >> i) & 1U) != 0) off[r] += st[i];
    }
  }
  const std::uint64_t s0 = st[0], s1 = st[1];
  if constexpr (G == 2) {
    for (std::uint64_t a = 0; a < length; a += 2 * s1) {
      for (std::uint64_t b = a; b < a + s1; b += 2 * s0) {
        for (std::uint64_t p = b; p < b + s0; p += W) group_body<Lanes, G>(s + p, off, mat);
      }
    }
  } else {
    static_assert(G == 3);
    const std::uint64_t s2 = st[2];
    for (std::uint64_t a = 0; a < length; a += 2 * s2) {
      for (std::uint64_t b = a; b < a + s2; b += 2 * s1) {
        for (std::uint64_t c = b; c < b + s1; c += 2 * s0) {
          for (std::uint64_t p = c; p < c + s0; p += W) group_body<Lanes, G>(s + p, off, mat);
        }
      }
    }
  }
}

/// Applies matrices i0 .. k-1 of `m` (4 entries each) in order at strides st[i], all at
/// least W and ascending, in groups of three (two twos for four, a two for the last two).
template <typename Lanes>
__attribute__((target("avx2,fma"))) inline void grouped_sweeps(typename Lanes::Amp* s, std::uint64_t length,
                                                  const std::uint64_t* st, unsigned i0, unsigned k,
                                                  const typename Lanes::Amp* m) {
  unsigned i = i0;
  while (i < k) {
    const unsigned left = k - i;
    if (left == 1) {
      Lanes::single(s, length, st[i], m + 4 * i);
      ++i;
    } else if (left == 2 || left == 4) {
      group_sweep<Lanes, 2>(s, length, st + i, m + 4 * i);
      i += 2;
    } else {
      group_sweep<Lanes, 3>(s, length, st + i, m + 4 * i);
      i += 3;
    }
  }
}

}  // namespace kq::fused_sweeps
