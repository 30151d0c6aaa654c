#pragma once
// AVX2 forms of the dense gate products of dense_gate.h. They compute the very same plain
// form in the same summation order, only several groups at once: the groups that share
// everything but the bits below the lowest gate qubit lie in contiguous runs, so member c
// of consecutive groups is one vector load. Products are rounded and then summed (no fma),
// so the results equal the portable loop's bit for bit. Call only when simd_enabled().
#include <complex>
#include <cstdint>

namespace kq::simd {

/// Shapes the vector kernel covers: 4, 8 or 16 members per group (two to four qubits).
inline bool dense_groups_avx2_supports(std::uint64_t dim) { return dim == 4 || dim == 8 || dim == 16; }

/// The geometry of one dense gate: group g has base = g with a zero bit inserted at each of
/// `sorted` (ascending, `k` of them); member l is amplitude base + offset[l]; row j of the
/// matrix is rows[j * dim .. j * dim + dim). Member j becomes the sum over c of
/// rows[j, c] * a_c in the plain form, accumulated from c = 0 upwards, starting from a
/// complex zero when `from_zero` (0 + p keeps every bit of p but the sign of a zero).
template <typename Amp>
struct DenseGroups {
  const std::uint64_t* sorted;
  std::uint64_t k;
  const std::uint64_t* offset;
  const Amp* rows;
  bool from_zero;
};

/// Applies the gate to groups [first, last), ascending; dim = 2^k must be supported.
void dense_groups_avx2(std::complex<double>* amps, const DenseGroups<std::complex<double>>& gate,
                       std::uint64_t first, std::uint64_t last);
void dense_groups_avx2(std::complex<float>* amps, const DenseGroups<std::complex<float>>& gate,
                       std::uint64_t first, std::uint64_t last);

}  // namespace kq::simd
