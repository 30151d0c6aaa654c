#pragma once
// The public layout of a density matrix: row-major D x D with qubit 0 as the most
// significant bit, P[R * D + C] = rho(rev(R), rev(C)), where rev reverses the n low bits.
// Engine index e = ket + bra * D goes to phi(e) = rev(e mod D) * D + rev(e div D), an
// involution: the permutation is made of 2-cycles and fixed points.
//
// Example, n = 2 (D = 4): rho(ket 2, bra 0), engine index 2, is public entry
// rev(2) * 4 + rev(0) = 1 * 4 + 0 = 4, i.e. P[1][0] = <2|rho|0> (ket 2 has qubit 1 set).
#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kq::dm {

/// (i, rev(i)) for every i in [lo, hi) with i < rev(i), ascending in i.
std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_bit_reversal_pairs(unsigned n, std::uint64_t lo,
                                                                                std::uint64_t hi);

/// Every i in [lo, hi) with rev(i) = i, ascending.
std::vector<std::uint64_t> collect_bit_reversal_fixed_points(unsigned n, std::uint64_t lo, std::uint64_t hi);

/// Milliseconds of the two passes of `dm_public_copy`.
struct PublicCopyTimes {
  double pass1_ms = 0.0;   ///< transposed copy
  double pass23_ms = 0.0;  ///< row-pair swaps with in-row reversal, then the fixed rows
};

/// Writes the public layout of the engine-layout `engine` (4^n entries) into `out` (same
/// size, any contents) in two passes: a tiled transposed copy, then row swaps with in-row
/// bit reversal. Runs on the pool from D = 32 on.
PublicCopyTimes dm_public_copy(const std::complex<double>* engine, std::complex<double>* out, unsigned n);

/// The engine layout of a plain row-major D x D matrix `rows` (4^n entries, (r, c) at
/// r * D + c, no bit reversal): rho(ket r, bra c) at r + c * D.
std::vector<std::complex<double>> engine_from_row_major(std::span<const std::complex<double>> rows, unsigned n);

/// Permutes `rho` (4^n entries) from the engine to the public layout in place: each
/// 2-cycle is swapped once, by the row of its smaller index. Runs on the pool from D = 32 on.
void dm_permute_public_in_place(std::complex<double>* rho, unsigned n);

}  // namespace kq::dm
