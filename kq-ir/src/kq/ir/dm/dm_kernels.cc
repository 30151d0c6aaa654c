#include "kq/ir/dm/dm_kernels.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/dm/dm_groups.h"
#include "kq/ir/dm/dm_kernels_avx2.h"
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

// Stops the call unless the form can run here.
void check_form(KernelForm form, const char* kernel) {
  if (form == KernelForm::Avx2) {
    KQ_CHECK(cpu_has_avx2_fma(), "{}: the AVX2 form needs a processor with AVX2 and FMA", kernel);
  }
}

KernelForm chosen_form() { return simd_enabled() ? KernelForm::Avx2 : KernelForm::Portable; }

// What every kernel does.
enum class Kind : std::uint8_t { Unitary1q, Unitary2q, Superop1q, Superop2q, SuperopPair };

// One kernel call made ready: geometry, entry offsets and coefficients in its form.
struct Prepared {
  Kind kind{};
  KernelForm form{};
  DmGroups geo;
  std::array<std::uint64_t, 4> off4{};
  std::array<std::uint64_t, 16> off16{};
  const cplx* m = nullptr;
  const cplx* m2 = nullptr;     // S2 of a pair
  std::array<cplx, 256> st{};  // the AVX2 16x16 form reads the superoperator transposed
};

const char* kernel_name(Kind kind) {
  switch (kind) {
    case Kind::Unitary1q:
      return "dm_apply_1q_unitary";
    case Kind::Unitary2q:
      return "dm_apply_2q_unitary";
    case Kind::Superop1q:
      return "dm_apply_1q_superop";
    case Kind::Superop2q:
      return "dm_apply_2q_superop";
    case Kind::SuperopPair:
      break;
  }
  return "dm_apply_1q_superop_pair";
}

bool two_qubit(Kind kind) { return kind != Kind::Unitary1q && kind != Kind::Superop1q; }

// Checks the qubits (then the form) before anything is touched.
Prepared prepare(KernelForm form, Kind kind, std::uint64_t len, std::uint64_t a, std::uint64_t b, const cplx* m,
                 const cplx* m2 = nullptr) {
  const char* name = kernel_name(kind);
  Prepared p;
  p.kind = kind;
  p.form = form;
  p.m = m;
  p.m2 = m2;
  if (two_qubit(kind)) {
    p.geo = DmGroups::two_qubit(name, len, a, b);
    p.off16 = entry_offsets<4>(p.geo);
  } else {
    p.geo = DmGroups::one_qubit(name, len, a);
    p.off4 = entry_offsets<2>(p.geo);
  }
  check_form(form, name);
  if (kind == Kind::Superop2q && form == KernelForm::Avx2) {
    // Transposed, so that the 16 coefficients multiplying input j are contiguous.
    for (std::size_t i = 0; i < 16; ++i)
      for (std::size_t j = 0; j < 16; ++j) p.st[16 * j + i] = m[16 * i + j];
  }
  return p;
}

// Groups [begin, end) of a prepared call on rho (which p.geo describes).
void apply_range(const Prepared& p, cplx* rho, std::uint64_t begin, std::uint64_t end) {
  const bool avx2 = p.form == KernelForm::Avx2;
  switch (p.kind) {
    case Kind::Unitary1q:
      if (avx2) return dm_apply_1q_unitary_avx2(rho, p.geo, p.off4, p.m, begin, end);
      for (std::uint64_t g = begin; g < end; ++g) dm_apply_unitary_at<2>(rho, p.geo, p.off4, p.m, g);
      return;
    case Kind::Unitary2q:
      if (avx2) return dm_apply_2q_unitary_avx2(rho, p.geo, p.off16, p.m, begin, end);
      for (std::uint64_t g = begin; g < end; ++g) dm_apply_unitary_at<4>(rho, p.geo, p.off16, p.m, g);
      return;
    case Kind::Superop1q:
      if (avx2) return dm_apply_1q_superop_avx2(rho, p.geo, p.off4, p.m, begin, end);
      for (std::uint64_t g = begin; g < end; ++g) dm_apply_1q_superop_at(rho, p.geo, p.off4, p.m, g);
      return;
    case Kind::Superop2q:
      if (avx2) return dm_apply_2q_superop_avx2(rho, p.geo, p.off16, p.st.data(), begin, end);
      for (std::uint64_t g = begin; g < end; ++g) dm_apply_2q_superop_at(rho, p.geo, p.off16, p.m, g);
      return;
    case Kind::SuperopPair:
      if (avx2) return dm_apply_1q_superop_pair_avx2(rho, p.geo, p.off16, p.m, p.m2, begin, end);
      for (std::uint64_t g = begin; g < end; ++g) dm_apply_1q_superop_pair_at(rho, p.geo, p.off16, p.m, p.m2, g);
      return;
  }
}

void run(const Prepared& p, cplx* rho, std::uint64_t len) {
  run_groups(len, p.geo.count, [&](std::uint64_t begin, std::uint64_t end) { apply_range(p, rho, begin, end); });
}

Kind kind_of(DmStepKind kind) {
  switch (kind) {
    case DmStepKind::Unitary1q:
      return Kind::Unitary1q;
    case DmStepKind::Unitary2q:
      return Kind::Unitary2q;
    case DmStepKind::Superop1q:
      return Kind::Superop1q;
    case DmStepKind::Superop2q:
      break;
  }
  return Kind::Superop2q;
}

// The distinct qubits of a step list, ascending; stops counting past kDmBlockQubits + 1.
struct QubitSet {
  std::array<std::uint64_t, kDmBlockQubits> q{};
  unsigned size = 0;

  bool add(std::uint64_t x) {
    for (unsigned i = 0; i < size; ++i)
      if (q[i] == x) return true;
    if (size == kDmBlockQubits) return false;
    q[size++] = x;
    return true;
  }

  // Adds the step's qubits, or leaves the set unchanged and says false when they do not fit.
  bool add(const DmStep& s) {
    const QubitSet saved = *this;
    const bool ok = add(s.a) && (!two_qubit(kind_of(s.kind)) || add(s.b));
    if (!ok) *this = saved;
    return ok;
  }

  unsigned local(std::uint64_t x) const {
    unsigned i = 0;
    while (q[i] != x) ++i;
    return i;
  }
};

// The blocks of a qubit set {q_0 < ... < q_{m-1}}: every index with the ket bits q_i and
// the bra bits q_i + n free. A block copied out is the m-qubit density matrix of its
// entries in the engine layout: local index L holds ket bit i at L's bit i and bra bit i at
// L's bit m + i, so a kernel on local qubit i sees exactly the groups it sees on qubit q_i.
//
// Example, n = 3, qubits {0, 2}: positions {0, 2, 3, 5}; local index 0b1001 (ket of q_0,
// bra of q_1) is at offset 1 | 32 = 33 from a block's base.
void apply_blocks(KernelForm form, cplx* rho, std::uint64_t len, std::span<const DmStep> steps, QubitSet set) {
  for (unsigned i = 1; i < set.size; ++i)  // ascending
    for (unsigned j = i; j > 0 && set.q[j - 1] > set.q[j]; --j) std::swap(set.q[j - 1], set.q[j]);
  const unsigned m = set.size;
  const unsigned n = dm_qubit_count(len);
  const std::uint64_t local_len = std::uint64_t{1} << (2 * m);
  std::vector<Prepared> prepared;
  prepared.reserve(steps.size());
  for (const DmStep& s : steps) {
    const Kind kind = kind_of(s.kind);
    prepared.push_back(prepare(form, kind, local_len, set.local(s.a), two_qubit(kind) ? set.local(s.b) : 0, s.matrix));
  }
  std::array<std::uint64_t, std::size_t{1} << (2 * kDmBlockQubits)> off{};
  for (std::uint64_t l = 0; l < local_len; ++l) {
    for (unsigned i = 0; i < m; ++i) {
      off[l] |= ((l >> i) & 1) << set.q[i];
      off[l] |= ((l >> (m + i)) & 1) << (set.q[i] + n);
    }
  }
  // Zero bits inserted at the positions, ascending (the ket bits all lie below the bra bits).
  std::array<unsigned, 2 * kDmBlockQubits> positions{};
  for (unsigned i = 0; i < m; ++i) {
    positions[i] = static_cast<unsigned>(set.q[i]);
    positions[m + i] = static_cast<unsigned>(set.q[i]) + n;
  }
  const auto base_of = [&](std::uint64_t g) {
    for (unsigned i = 0; i < 2 * m; ++i) {
      const std::uint64_t low = (std::uint64_t{1} << positions[i]) - 1;
      g = (g & low) | ((g & ~low) << 1);
    }
    return g;
  };
  const std::uint64_t blocks = len >> (2 * m);
  run_groups(len, blocks, [&](std::uint64_t begin, std::uint64_t end) {
    alignas(64) std::array<cplx, std::size_t{1} << (2 * kDmBlockQubits)> local;
    for (std::uint64_t g = begin; g < end; ++g) {
      const std::uint64_t base = base_of(g);
      for (std::uint64_t l = 0; l < local_len; ++l) local[l] = rho[base | off[l]];
      for (const Prepared& p : prepared) apply_range(p, local.data(), 0, p.geo.count);
      for (std::uint64_t l = 0; l < local_len; ++l) rho[base | off[l]] = local[l];
    }
  });
}

}  // namespace

void dm_apply_1q_unitary_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q,
                            std::span<const cplx, 4> u) {
  run(prepare(form, Kind::Unitary1q, len, q, 0, u.data()), rho, len);
}

void dm_apply_2q_unitary_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                            std::span<const cplx, 16> u) {
  run(prepare(form, Kind::Unitary2q, len, a, b, u.data()), rho, len);
}

void dm_apply_1q_superop_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q,
                            std::span<const cplx, 16> s) {
  run(prepare(form, Kind::Superop1q, len, q, 0, s.data()), rho, len);
}

void dm_apply_2q_superop_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                            std::span<const cplx, 256> s) {
  run(prepare(form, Kind::Superop2q, len, a, b, s.data()), rho, len);
}

void dm_apply_1q_superop_pair_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q1,
                                 std::span<const cplx, 16> s1, std::uint64_t q2, std::span<const cplx, 16> s2) {
  run(prepare(form, Kind::SuperopPair, len, q1, q2, s1.data(), s2.data()), rho, len);
}

void dm_apply_1q_unitary(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 4> u) {
  dm_apply_1q_unitary_in(chosen_form(), rho, len, q, u);
}

void dm_apply_2q_unitary(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 16> u) {
  dm_apply_2q_unitary_in(chosen_form(), rho, len, a, b, u);
}

void dm_apply_1q_superop(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 16> s) {
  dm_apply_1q_superop_in(chosen_form(), rho, len, q, s);
}

void dm_apply_2q_superop(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 256> s) {
  dm_apply_2q_superop_in(chosen_form(), rho, len, a, b, s);
}

void dm_apply_1q_superop_pair(cplx* rho, std::uint64_t len, std::uint64_t q1, std::span<const cplx, 16> s1,
                              std::uint64_t q2, std::span<const cplx, 16> s2) {
  dm_apply_1q_superop_pair_in(chosen_form(), rho, len, q1, s1, q2, s2);
}

std::size_t dm_run_step_limit(std::uint64_t len) {
  constexpr std::uint64_t kRunWork = std::uint64_t{1} << 27;
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, kRunWork / std::max<std::uint64_t>(len, 1)));
}

std::size_t dm_block_run_length(std::uint64_t len, std::span<const DmStep> steps) {
  const std::size_t limit = dm_run_step_limit(len);
  QubitSet set;
  std::size_t k = 0;
  while (k < steps.size() && k < limit && set.add(steps[k])) ++k;
  return std::max<std::size_t>(k, std::min<std::size_t>(steps.size(), 1));
}

void dm_apply_steps_in(KernelForm form, cplx* rho, std::uint64_t len, std::span<const DmStep> steps) {
  // Every step is checked on the whole matrix before any entry changes.
  std::vector<Prepared> direct;
  direct.reserve(steps.size());
  for (const DmStep& s : steps) direct.push_back(prepare(form, kind_of(s.kind), len, s.a, s.b, s.matrix));
  for (std::size_t i = 0; i < steps.size();) {
    const std::size_t k = dm_block_run_length(len, steps.subspan(i));
    if (k == 1) {
      run(direct[i], rho, len);
    } else {
      QubitSet set;
      for (std::size_t j = i; j < i + k; ++j) set.add(steps[j]);
      apply_blocks(form, rho, len, steps.subspan(i, k), set);
    }
    i += k;
  }
}

void dm_apply_steps(cplx* rho, std::uint64_t len, std::span<const DmStep> steps) {
  dm_apply_steps_in(chosen_form(), rho, len, steps);
}

}  // namespace kq::simd
