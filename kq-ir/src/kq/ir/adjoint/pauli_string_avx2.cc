// AVX2 form of the Pauli-string chunk body: phi[i] += s(i) c psi[i ^ x] on two amplitudes
// per register, the products formed as mul_plain forms them.
#include <immintrin.h>

#include <bit>

#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/avx2_target.h"

namespace kq::adjoint {

// No fma in the target: no product can be fused into the sums.
KQ_AVX2_PLAIN void apply_pauli_string_chunk_avx2(Amp* chunk, std::uint64_t chunk_index,
                                                                     std::uint64_t chunk_size,
                                                                     std::uint64_t chunk_length, std::uint64_t x_mask,
                                                                     std::uint64_t z_mask, Amp c, const Amp* psi) {
  const std::uint64_t i0 = chunk_index * chunk_size;
  KQ_CHECK(i0 % 2 == 0 && chunk_length % 2 == 0, "pauli string chunk at {} of {} amplitudes is not pair-aligned", i0,
           chunk_length);
  // Coefficients of the two lanes by sign bits (lane 0 in bit 0): c or -c each.
  const Amp minus = -c;
  __m256d coef_re[4], coef_im[4];
  for (int k = 0; k < 4; ++k) {
    const Amp c0 = (k & 1) ? minus : c, c1 = (k & 2) ? minus : c;
    coef_re[k] = _mm256_setr_pd(c0.real(), c0.real(), c1.real(), c1.real());
    coef_im[k] = _mm256_setr_pd(c0.imag(), c0.imag(), c1.imag(), c1.imag());
  }
  // i and i + 1 (i even) differ in bit 0 only: their partners are i ^ x and (i ^ x) ^ 1,
  // side by side, swapped when x flips bit 0; their signs differ when z holds bit 0.
  const bool swap = (x_mask & 1) != 0;
  const int second_flip = (z_mask & 1) != 0 ? 1 : 0;
  const double* src = reinterpret_cast<const double*>(psi);
  double* dst = reinterpret_cast<double*>(chunk);
  for (std::uint64_t k = 0; k < chunk_length; k += 2) {
    const std::uint64_t i = i0 + k;
    const std::uint64_t j = (i ^ x_mask) & ~std::uint64_t{1};
    __m256d p = _mm256_loadu_pd(src + 2 * j);
    if (swap) p = _mm256_permute2f128_pd(p, p, 0x01);
    const int s0 = std::popcount(i & z_mask) & 1;
    const int sel = s0 | ((s0 ^ second_flip) << 1);
    // (cr pr - ci pi, cr pi + ci pr)
    const __m256d prod =
        _mm256_addsub_pd(_mm256_mul_pd(coef_re[sel], p), _mm256_mul_pd(coef_im[sel], _mm256_permute_pd(p, 0x5)));
    _mm256_storeu_pd(dst + 2 * k, _mm256_add_pd(_mm256_loadu_pd(dst + 2 * k), prod));
  }
}

}  // namespace kq::adjoint
