#include "kq/ir/dm/dm_kernels.h"

#include <algorithm>
#include <array>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/dm/dm_groups.h"
#include "kq/ir/dm/dm_superop_avx2.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::simd {
namespace {

// Below this many entries the pool's overhead outweighs the work.
constexpr std::uint64_t kParallelMinEntries = 16384;

// Portable products: every product rounded on its own, never fused.
inline cplx mul(cplx x, cplx y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// x * conj(y).
inline cplx mul_conj(cplx x, cplx y) {
  return {x.real() * y.real() + x.imag() * y.imag(), x.imag() * y.real() - x.real() * y.imag()};
}

// Calls body(begin, end) over the group numbers [0, groups): in one piece on the calling
// thread, or, for large states, in balanced pieces on the pool. A group's result never
// depends on the split.
template <typename Body>
void run_groups(std::uint64_t len, std::uint64_t groups, Body&& body) {
  pool::for_each_range(groups, pool::balanced_grain(groups), body, len >= kParallelMinEntries);
}

// Offset of local entry (k, l) from a group's base, at index D*k + l.
template <std::size_t D>
std::array<std::uint64_t, D * D> entry_offsets(const DmGroups& geo) {
  std::array<std::uint64_t, D * D> off{};
  for (std::size_t k = 0; k < D; ++k)
    for (std::size_t l = 0; l < D; ++l) off[D * k + l] = geo.ket[k] | geo.bra[l];
  return off;
}

// rho -> U rho U^dagger on one D x D block (x[D*k + l] = entry with ket k, bra l).
template <std::size_t D>
void unitary_block(cplx* x, const cplx* u) {
  cplx t[D * D];
  for (std::size_t i = 0; i < D; ++i) {
    for (std::size_t j = 0; j < D; ++j) {
      cplx acc = mul(u[D * i], x[j]);
      for (std::size_t k = 1; k < D; ++k) acc = acc + mul(u[D * i + k], x[D * k + j]);
      t[D * i + j] = acc;
    }
  }
  for (std::size_t i = 0; i < D; ++i) {
    for (std::size_t j = 0; j < D; ++j) {
      cplx acc = mul_conj(t[D * i], u[D * j]);
      for (std::size_t k = 1; k < D; ++k) acc = acc + mul_conj(t[D * i + k], u[D * j + k]);
      x[D * i + j] = acc;
    }
  }
}

// y = S x for a 4x4 superoperator, each sum from its first term.
[[gnu::always_inline]] inline void superop4(const cplx* s, const cplx* x, cplx* y) {
  for (std::size_t i = 0; i < 4; ++i) {
    cplx acc = mul(s[4 * i], x[0]);
    for (std::size_t j = 1; j < 4; ++j) acc = acc + mul(s[4 * i + j], x[j]);
    y[i] = acc;
  }
}

template <std::size_t N>
void gather(const cplx* rho, std::uint64_t base, const std::array<std::uint64_t, N>& off, cplx* x) {
  for (std::size_t i = 0; i < N; ++i) x[i] = rho[base | off[i]];
}

template <std::size_t N>
void scatter(cplx* rho, std::uint64_t base, const std::array<std::uint64_t, N>& off, const cplx* x) {
  for (std::size_t i = 0; i < N; ++i) rho[base | off[i]] = x[i];
}

// Per-group bodies: each computes exactly what the serial loop computes for group g. The
// split calls a body twice in the code (serial and on the pool); forced inlining keeps the
// group loops as fast as one call site would.

// U rho U^dagger on group g, for a D x D unitary (D = 2 or 4).
template <std::size_t D>
[[gnu::always_inline]] inline void dm_apply_unitary_at(cplx* rho, const DmGroups& geo, const std::array<std::uint64_t, D * D>& off,
                         const cplx* u, std::uint64_t g) {
  const std::uint64_t base = geo.base(g);
  cplx x[D * D];
  gather(rho, base, off, x);
  unitary_block<D>(x, u);
  scatter(rho, base, off, x);
}

[[gnu::always_inline]] inline void dm_apply_1q_superop_at(cplx* rho, const DmGroups& geo, const std::array<std::uint64_t, 4>& off,
                            const cplx* s, std::uint64_t g) {
  const std::uint64_t base = geo.base(g);
  cplx x[4];
  cplx y[4];
  gather(rho, base, off, x);
  superop4(s, x, y);
  scatter(rho, base, off, y);
}

[[gnu::always_inline]] inline void dm_apply_2q_superop_at(cplx* rho, const DmGroups& geo, const std::array<std::uint64_t, 16>& off,
                            const cplx* s, std::uint64_t g) {
  const std::uint64_t base = geo.base(g);
  cplx x[16];
  gather(rho, base, off, x);
  for (std::size_t i = 0; i < 16; ++i) {
    cplx acc{0.0, 0.0};
    for (std::size_t j = 0; j < 16; ++j) acc = acc + mul(s[16 * i + j], x[j]);
    rho[base | off[i]] = acc;
  }
}

// Applies the 4x4 superoperator s to the entries block[idx[0..3]] of a 16-entry block,
// with the arithmetic of dm_apply_1q_superop.
[[gnu::always_inline]] inline void dm_update_group(cplx* block, const cplx* s, const std::array<std::uint8_t, 4>& idx) {
  const cplx x[4] = {block[idx[0]], block[idx[1]], block[idx[2]], block[idx[3]]};
  cplx y[4];
  superop4(s, x, y);
  for (std::size_t i = 0; i < 4; ++i) block[idx[i]] = y[i];
}

void dm_apply_1q_superop_pair_at(cplx* rho, const DmGroups& geo, const std::array<std::uint64_t, 16>& off,
                                 const cplx* s1, const cplx* s2, std::uint64_t g) {
  // The block is indexed 4k + l with q1 the high bit of k and l. The subsets of q1 fix the
  // q2 bits (u ket, v bra); those of q2 fix the q1 bits.
  const std::uint64_t base = geo.base(g);
  cplx block[16];
  gather(rho, base, off, block);
  for (std::uint8_t u = 0; u < 2; ++u) {
    for (std::uint8_t v = 0; v < 2; ++v) {
      const auto b0 = static_cast<std::uint8_t>(4 * u + v);
      dm_update_group(block, s1, {b0, static_cast<std::uint8_t>(b0 + 2), static_cast<std::uint8_t>(b0 + 8),
                                  static_cast<std::uint8_t>(b0 + 10)});
    }
  }
  for (std::uint8_t u = 0; u < 2; ++u) {
    for (std::uint8_t v = 0; v < 2; ++v) {
      const auto b0 = static_cast<std::uint8_t>(8 * u + 2 * v);
      dm_update_group(block, s2, {b0, static_cast<std::uint8_t>(b0 + 1), static_cast<std::uint8_t>(b0 + 4),
                                  static_cast<std::uint8_t>(b0 + 5)});
    }
  }
  scatter(rho, base, off, block);
}

}  // namespace

void dm_apply_1q_unitary(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 4> u) {
  const DmGroups geo = DmGroups::one_qubit("dm_apply_1q_unitary", len, q);
  const auto off = entry_offsets<2>(geo);
  run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t g = begin; g < end; ++g) dm_apply_unitary_at<2>(rho, geo, off, u.data(), g);
  });
}

void dm_apply_2q_unitary(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 16> u) {
  const DmGroups geo = DmGroups::two_qubit("dm_apply_2q_unitary", len, a, b);
  const auto off = entry_offsets<4>(geo);
  run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t g = begin; g < end; ++g) dm_apply_unitary_at<4>(rho, geo, off, u.data(), g);
  });
}

void dm_apply_1q_superop(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 16> s) {
  const DmGroups geo = DmGroups::one_qubit("dm_apply_1q_superop", len, q);
  const auto off = entry_offsets<2>(geo);
  run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t g = begin; g < end; ++g) dm_apply_1q_superop_at(rho, geo, off, s.data(), g);
  });
}

void dm_apply_2q_superop_in(SuperopForm form, cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                            std::span<const cplx, 256> s) {
  const DmGroups geo = DmGroups::two_qubit("dm_apply_2q_superop", len, a, b);
  const auto off = entry_offsets<4>(geo);
  if (form == SuperopForm::Avx2) {
    KQ_CHECK(cpu_has_avx2_fma(), "dm_apply_2q_superop: the AVX2 form needs a processor with AVX2 and FMA");
    // Transposed, so that the 16 coefficients multiplying input j are contiguous.
    std::array<cplx, 256> st{};
    for (std::size_t i = 0; i < 16; ++i)
      for (std::size_t j = 0; j < 16; ++j) st[16 * j + i] = s[16 * i + j];
    run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
      dm_apply_2q_superop_avx2(rho, geo, off, st.data(), begin, end);
    });
    return;
  }
  run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t g = begin; g < end; ++g) dm_apply_2q_superop_at(rho, geo, off, s.data(), g);
  });
}

void dm_apply_2q_superop(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 256> s) {
  const SuperopForm form = simd_enabled() ? SuperopForm::Avx2 : SuperopForm::Portable;
  dm_apply_2q_superop_in(form, rho, len, a, b, s);
}

void dm_apply_1q_superop_pair(cplx* rho, std::uint64_t len, std::uint64_t q1, std::span<const cplx, 16> s1,
                              std::uint64_t q2, std::span<const cplx, 16> s2) {
  const DmGroups geo = DmGroups::two_qubit("dm_apply_1q_superop_pair", len, q1, q2);
  const auto off = entry_offsets<4>(geo);
  run_groups(len, geo.count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t g = begin; g < end; ++g) dm_apply_1q_superop_pair_at(rho, geo, off, s1.data(), s2.data(), g);
  });
}

}  // namespace kq::simd
