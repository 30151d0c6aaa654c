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
#include <algorithm>
#include <cstdint>

#include "kq/ir/kernels/fused_chunks.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::fused_sweeps {

/// The per-segment view of a post diagonal: register r at offset j takes the W entries
/// from table[r] + ((pos[r] + j) & mask).
template <typename Amp, unsigned R>
struct PostEntries {
  const Amp* table[R];
  std::uint64_t pos[R];
  std::uint64_t mask;
};

/// One register group: the 2^G registers at from[r] + j, each multiplied by its diagonal
/// entry *pre[r] first when `Pre`, then matrix after matrix, then by their post entries
/// when `Post`, stored to to[r] + j.
template <typename Lanes, unsigned G, bool Pre, bool Post>
KQ_AVX2 inline void group_body(typename Lanes::Amp* const* from,
                                                           typename Lanes::Amp* const* to, std::uint64_t j,
                                                           const typename Lanes::M* mat,
                                                           const typename Lanes::Amp* const* pre,
                                                           const PostEntries<typename Lanes::Amp, 1U << G>& post) {
  using V = typename Lanes::V;
  constexpr unsigned R = 1U << G;
  V v[R];
#pragma GCC unroll 8
  for (unsigned r = 0; r < R; ++r) {
    v[r] = Lanes::load(from[r] + j);
    if constexpr (Pre) v[r] = Lanes::scale(v[r], pre[r]);
  }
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
  for (unsigned r = 0; r < R; ++r) {
    if constexpr (Post) v[r] = Lanes::scale_by(v[r], post.table[r] + ((post.pos[r] + j) & post.mask));
    Lanes::store(to[r] + j, v[r]);
  }
}

/// Applies matrices m[4i .. 4i+3] for i = 0 .. G-1 in order (after the diagonal `pre` when
/// `Pre`; then st[0] must be the lowest block qubit's stride, so that positions differing
/// below it share their entry; before the diagonal `post` when `Post`, whose tables hold at
/// least W entries), matrix i on every pair
/// (p, p + st[i]) with bit st[i] of p clear, over `length` buffer positions read through
/// `from` and written through `to` (the same map, or disjoint memory). The strides are
/// powers of two, ascending, each at least W; length is a multiple of 2 * st[G-1]; the
/// maps' runs hold at least W amplitudes.
template <typename Lanes, unsigned G, bool Pre = false, bool Post = false>
KQ_AVX2 inline void group_sweep(const RunMap<typename Lanes::Amp>& from,
                                                            const RunMap<typename Lanes::Amp>& to,
                                                            std::uint64_t length, const std::uint64_t* st,
                                                            const typename Lanes::Amp* m,
                                                            const RunDiagonal<typename Lanes::Amp>* pre = nullptr,
                                                            const RunDiagonal<typename Lanes::Amp>* post = nullptr) {
  using Amp = typename Lanes::Amp;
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
  // Within a segment every register's positions stay inside one run of both maps.
  const std::uint64_t s0 = st[0];
  std::uint64_t seg = std::min(s0, std::uint64_t{1} << std::min(from.bits, to.bits));
  if constexpr (Post) seg = std::min(seg, std::uint64_t{1} << post->bits);  // at least W by the caller
  const bool from_in_run = from.bits == 63 || st[G - 1] < (std::uint64_t{1} << from.bits);
  const bool to_in_run = to.bits == 63 || st[G - 1] < (std::uint64_t{1} << to.bits);
  const auto segments = [&](std::uint64_t c) KQ_AVX2 {
    for (std::uint64_t q = c; q < c + s0; q += seg) {
      Amp* src[R];
      Amp* dst[R];
      const Amp* entry[R];
      PostEntries<Amp, R> after;
      // Group bits inside a run: every register sits in the run of q.
      Amp* const src0 = from_in_run ? from.at(q) : nullptr;
      Amp* const dst0 = to_in_run ? to.at(q) : nullptr;
      for (unsigned r = 0; r < R; ++r) {
        src[r] = from_in_run ? src0 + off[r] : from.at(q + off[r]);
        dst[r] = to_in_run ? dst0 + off[r] : to.at(q + off[r]);
        if constexpr (Pre) entry[r] = pre->entry(q + off[r]);
        if constexpr (Post) {
          after.table[r] = post->tables[(q + off[r]) >> post->bits];
          after.pos[r] = q + off[r];
        }
      }
      if constexpr (Post) after.mask = post->mask;
      for (std::uint64_t j = 0; j < seg; j += W) group_body<Lanes, G, Pre, Post>(src, dst, j, mat, entry, after);
    }
  };
  if constexpr (G == 1) {
    for (std::uint64_t c = 0; c < length; c += 2 * s0) segments(c);
  } else if constexpr (G == 2) {
    const std::uint64_t s1 = st[1];
    for (std::uint64_t a = 0; a < length; a += 2 * s1) {
      for (std::uint64_t c = a; c < a + s1; c += 2 * s0) segments(c);
    }
  } else {
    static_assert(G == 3);
    const std::uint64_t s1 = st[1], s2 = st[2];
    for (std::uint64_t a = 0; a < length; a += 2 * s2) {
      for (std::uint64_t b = a; b < a + s2; b += 2 * s1) {
        for (std::uint64_t c = b; c < b + s1; c += 2 * s0) segments(c);
      }
    }
  }
}

/// The matrices of a fused step on a chunk, in order: those of local qubits below `i0`
/// (strides under W) by Lanes::single on the contiguous `work` buffer, the others in groups
/// of three (two twos for four, a two or a one for the last). The chunk is read through `from`
/// and the result written through `to`; the first and last group read and write them
/// directly, so a chunk of groups only is never copied whole. `pre`, when given, is applied
/// by the first group (it requires i0 = 0 and k >= 2), `post` by the last (it requires
/// i0 < k).
template <typename Lanes>
KQ_AVX2 inline void grouped_sweeps(const RunMap<typename Lanes::Amp>& from,
                                                               const RunMap<typename Lanes::Amp>& to,
                                                               typename Lanes::Amp* work, std::uint64_t length,
                                                               const std::uint64_t* st, unsigned i0, unsigned k,
                                                               const typename Lanes::Amp* m,
                                                               const RunDiagonal<typename Lanes::Amp>* pre,
                                                               const RunDiagonal<typename Lanes::Amp>* post) {
  using Map = RunMap<typename Lanes::Amp>;
  const Map buffer = Map::linear(work);
  // Runs shorter than a register are copied through the buffer.
  const auto short_runs = [](const Map& map) { return map.bits < 63 && (std::uint64_t{1} << map.bits) < Lanes::W; };
  Map in = from;
  if (i0 > 0 || short_runs(from)) {
    copy_runs(from, buffer, length);
    for (unsigned i = 0; i < i0; ++i) Lanes::single(work, length, st[i], m + 4 * i);
    in = buffer;
  }
  const Map out = short_runs(to) ? buffer : to;
  unsigned i = i0;
  while (i < k) {
    const unsigned left = k - i;
    const unsigned group = left <= 2 || left == 4 ? std::min(left, 2U) : 3;
    const Map& dest = group == left ? out : buffer;
    const bool first_pre = pre != nullptr && i == 0, last_post = post != nullptr && group == left;
    const typename Lanes::Amp* mi = m + 4 * i;
    // The pre diagonal rides on the first group's loads, the post diagonal on the last
    // group's stores.
    if (group == 1) {
      if (last_post) {
        group_sweep<Lanes, 1, false, true>(in, dest, length, st + i, mi, nullptr, post);
      } else {
        group_sweep<Lanes, 1>(in, dest, length, st + i, mi);
      }
    } else if (group == 2) {
      if (first_pre && last_post) {
        group_sweep<Lanes, 2, true, true>(in, dest, length, st + i, mi, pre, post);
      } else if (first_pre) {
        group_sweep<Lanes, 2, true, false>(in, dest, length, st + i, mi, pre);
      } else if (last_post) {
        group_sweep<Lanes, 2, false, true>(in, dest, length, st + i, mi, nullptr, post);
      } else {
        group_sweep<Lanes, 2>(in, dest, length, st + i, mi);
      }
    } else {
      if (first_pre && last_post) {
        group_sweep<Lanes, 3, true, true>(in, dest, length, st + i, mi, pre, post);
      } else if (first_pre) {
        group_sweep<Lanes, 3, true, false>(in, dest, length, st + i, mi, pre);
      } else if (last_post) {
        group_sweep<Lanes, 3, false, true>(in, dest, length, st + i, mi, nullptr, post);
      } else {
        group_sweep<Lanes, 3>(in, dest, length, st + i, mi);
      }
    }
    in = buffer;
    i += group;
  }
  if (i0 == k || out == buffer) copy_runs(buffer, to, length);
}

}  // namespace kq::fused_sweeps
