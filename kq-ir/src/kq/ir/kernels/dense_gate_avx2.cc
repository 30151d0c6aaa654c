// AVX2 dense gate products: the plain form on several groups per register. Every product
// is two rounded multiplies joined by one add-subtract (re*re - im*im in the real lane,
// im*re + re*im in the imaginary lane: the same rounded terms as the portable form, summed
// in the commuted order, which rounds identically), and the rows are summed in the
// portable order. No fma anywhere.
#include "kq/ir/kernels/dense_gate_avx2.h"

#include <immintrin.h>

#include <algorithm>

#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {
namespace {

// The matrix as separate real and imaginary parts, row-major.
template <typename Real, unsigned Dim>
struct SplitRows {
  Real re[Dim * Dim];
  Real im[Dim * Dim];
};

/// The plain product of matrix entry (*re, *im) with amplitudes `a` (`x` = `a` with real and
/// imaginary parts exchanged).
template <typename S>
KQ_AVX2 inline typename S::V product(typename S::V a, typename S::V x, const typename S::Real* re,
                                     const typename S::Real* im) {
  return S::addsub(S::mul(a, S::splat(re)), S::mul(x, S::splat(im)));
}

/// Every row of the product on the members `a` (`x`: the same with real and imaginary parts
/// exchanged), summed in the portable order, into `r`.
template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline void rows_of(const typename S::V* a, const typename S::V* x, const SplitRows<typename S::Real, Dim>& m,
                            typename S::V* r) {
  using V = typename S::V;
  for (unsigned j = 0; j < Dim; ++j) {
    const typename S::Real* re = m.re + j * Dim;
    const typename S::Real* im = m.im + j * Dim;
    V acc = product<S>(a[0], x[0], re, im);
    if constexpr (FromZero) acc = S::add(S::zero(), acc);
    for (unsigned c = 1; c < Dim; ++c) acc = S::add(acc, product<S>(a[c], x[c], re + c, im + c));
    r[j] = acc;
  }
}

/// L consecutive groups starting at `at`: all members read, then every row summed in order.
template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline void step_one(typename S::Amp* at, const std::uint64_t* offset,
                         const SplitRows<typename S::Real, Dim>& m) {
  using V = typename S::V;
  V a[Dim], x[Dim], r[Dim];
  for (unsigned c = 0; c < Dim; ++c) {
    a[c] = S::load(at + offset[c]);
    x[c] = S::exchange(a[c]);
  }
  rows_of<S, Dim, FromZero>(a, x, m, r);
  for (unsigned j = 0; j < Dim; ++j) S::store(at + offset[j], r[j]);
}

// Shapes for a gate on qubit 0, where a group's members with bit 0 clear and set are
// neighbours: L groups whose bases are `step` apart are read as neighbour pairs and
// regrouped into one register per member, and written back the same way.
struct PairedD256 : D256 {
  KQ_AVX2 static void gather(const Amp* p, std::uint64_t step, V& even, V& odd) {
    const V x = load(p), y = load(p + step);
    even = _mm256_permute2f128_pd(x, y, 0x20);
    odd = _mm256_permute2f128_pd(x, y, 0x31);
  }
  KQ_AVX2 static void scatter(Amp* p, std::uint64_t step, V even, V odd) {
    store(p, _mm256_permute2f128_pd(even, odd, 0x20));
    store(p + step, _mm256_permute2f128_pd(even, odd, 0x31));
  }
};

// Four groups two apart: amplitudes p .. p + 7 (the order of groups across the lanes is
// permuted, the same way for every member, and restored on the way back).
struct PairedF256 : F256 {
  KQ_AVX2 static void gather(const Amp* p, std::uint64_t, V& even, V& odd) {
    const __m256d x = _mm256_castps_pd(load(p)), y = _mm256_castps_pd(load(p + 4));
    even = _mm256_castpd_ps(_mm256_unpacklo_pd(x, y));
    odd = _mm256_castpd_ps(_mm256_unpackhi_pd(x, y));
  }
  KQ_AVX2 static void scatter(Amp* p, std::uint64_t, V even, V odd) {
    const __m256d e = _mm256_castps_pd(even), o = _mm256_castps_pd(odd);
    store(p, _mm256_castpd_ps(_mm256_unpacklo_pd(e, o)));
    store(p + 4, _mm256_castpd_ps(_mm256_unpackhi_pd(e, o)));
  }
};

struct PairedF128 : F128 {
  KQ_AVX2 static void gather(const Amp* p, std::uint64_t step, V& even, V& odd) {
    const V x = load(p), y = load(p + step);
    even = _mm_movelh_ps(x, y);
    odd = _mm_movehl_ps(y, x);
  }
  KQ_AVX2 static void scatter(Amp* p, std::uint64_t step, V even, V odd) {
    store(p, _mm_movelh_ps(even, odd));
    store(p + step, _mm_movehl_ps(odd, even));
  }
};

/// The members of a gate on qubit 0 in pairs: even[p] has bit 0 clear, odd[p] the same
/// member with bit 0 set.
template <unsigned Dim>
struct MemberPairs {
  unsigned even[Dim / 2];
  unsigned odd[Dim / 2];
};

template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline void paired_step(typename S::Amp* at, std::uint64_t step, const std::uint64_t* offset,
                                const MemberPairs<Dim>& pairs, const SplitRows<typename S::Real, Dim>& m) {
  using V = typename S::V;
  V a[Dim], x[Dim], r[Dim];
  for (unsigned p = 0; p < Dim / 2; ++p) {
    S::gather(at + offset[pairs.even[p]], step, a[pairs.even[p]], a[pairs.odd[p]]);
  }
  for (unsigned c = 0; c < Dim; ++c) x[c] = S::exchange(a[c]);
  rows_of<S, Dim, FromZero>(a, x, m, r);
  for (unsigned p = 0; p < Dim / 2; ++p) {
    S::scatter(at + offset[pairs.even[p]], step, r[pairs.even[p]], r[pairs.odd[p]]);
  }
}

template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline std::uint64_t sweep(typename S::Amp* at, std::uint64_t k, std::uint64_t n, const std::uint64_t* offset,
                                   const SplitRows<typename S::Real, Dim>& m) {
  for (; k + S::L <= n; k += S::L) step_one<S, Dim, FromZero>(at + k, offset, m);
  return k;
}

/// Groups [first, last) in segments whose bases are evenly spaced: inside a run of
/// 2^(lowest qubit) groups the bases are consecutive, so each segment is swept with the
/// widest shape first and its remainder with narrower ones. A gate on qubit 0 instead
/// pairs neighbours: bases are 2^z apart (z the number of gate qubits 0, 1, ..., z - 1),
/// in runs up to the next gate qubit; the `Paired` shapes take several groups per register,
/// `Single` one.
template <unsigned Dim, bool FromZero, typename Paired, typename Paired2, typename Single, typename... Shapes,
          typename Amp>
KQ_AVX2 void run_segments(Amp* amps, const DenseGroups<Amp>& gate, std::uint64_t first, std::uint64_t last) {
  using Real = typename Amp::value_type;
  SplitRows<Real, Dim> m;
  for (unsigned e = 0; e < Dim * Dim; ++e) {
    m.re[e] = gate.rows[e].real();
    m.im[e] = gate.rows[e].imag();
  }
  std::uint64_t offset[Dim];
  std::copy(gate.offset, gate.offset + Dim, offset);
  const bool on_zero = gate.sorted[0] == 0;
  std::uint64_t z = 0;
  while (z < gate.k && gate.sorted[z] == z) ++z;
  const std::uint64_t step = on_zero ? std::uint64_t{1} << z : 1;
  const std::uint64_t run = !on_zero ? std::uint64_t{1} << gate.sorted[0]
                            : z < gate.k ? std::uint64_t{1} << (gate.sorted[z] - z)
                                         : std::uint64_t{1} << 62;
  MemberPairs<Dim> pairs{};
  if (on_zero) {
    unsigned count = 0;
    for (unsigned l = 0; l < Dim; ++l) {
      if ((offset[l] & 1) != 0) continue;
      for (unsigned o = 0; o < Dim; ++o) {
        if (offset[o] == offset[l] + 1) {
          pairs.even[count] = l;
          pairs.odd[count++] = o;
        }
      }
    }
  }
  for (std::uint64_t i = first; i < last;) {
    const std::uint64_t end = std::min(last, (i | (run - 1)) + 1);
    std::uint64_t base = i;
    for (std::uint64_t s = 0; s < gate.k; ++s) base = detail::insert_zero(base, gate.sorted[s]);
    Amp* at = amps + base;
    const std::uint64_t n = end - i;
    std::uint64_t k = 0;
    if (on_zero) {
      // The four-group single-precision shape needs the groups two apart.
      if (Paired::L == 2 || step == 2) {
        for (; k + Paired::L <= n; k += Paired::L) {
          paired_step<Paired, Dim, FromZero>(at + step * k, step, offset, pairs, m);
        }
      }
      for (; k + Paired2::L <= n; k += Paired2::L) {
        paired_step<Paired2, Dim, FromZero>(at + step * k, step, offset, pairs, m);
      }
      for (; k < n; ++k) step_one<Single, Dim, FromZero>(at + step * k, offset, m);
    } else {
      ((k = sweep<Shapes, Dim, FromZero>(at, k, n, offset, m)), ...);
    }
    i = end;
  }
}

template <typename Paired, typename Paired2, typename Single, typename... Shapes, typename Amp>
KQ_AVX2 void dispatch(Amp* amps, const DenseGroups<Amp>& gate, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t dim = std::uint64_t{1} << gate.k;
  if (dim == 4) {
    if (gate.from_zero) {
      run_segments<4, true, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
    } else {
      run_segments<4, false, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
    }
  } else if (dim == 8) {
    if (gate.from_zero) {
      run_segments<8, true, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
    } else {
      run_segments<8, false, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
    }
  } else if (gate.from_zero) {
    run_segments<16, true, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
  } else {
    run_segments<16, false, Paired, Paired2, Single, Shapes...>(amps, gate, first, last);
  }
}

}  // namespace

KQ_AVX2 void dense_groups_avx2(std::complex<double>* amps, const DenseGroups<std::complex<double>>& gate,
                               std::uint64_t first, std::uint64_t last) {
  dispatch<PairedD256, PairedD256, D128, D256, D128>(amps, gate, first, last);
}

KQ_AVX2 void dense_groups_avx2(std::complex<float>* amps, const DenseGroups<std::complex<float>>& gate,
                               std::uint64_t first, std::uint64_t last) {
  dispatch<PairedF256, PairedF128, F64, F256, F128, F64>(amps, gate, first, last);
}

}  // namespace kq::simd
