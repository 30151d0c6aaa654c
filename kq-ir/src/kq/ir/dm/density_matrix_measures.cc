/*
 * Computes Pauli expectations, Re Tr(ab) and diagonal shot draws directly on a density matrix's
 * flat storage, leaving it unchanged. Every element read goes through Indexer, which maps a (ket,
 * bra) pair to a flat index for either layout, so no reordered copy is made. The expectation loop
 * polls for an interrupt only between terms.
 */
#include "kq/ir/dm/density_matrix_measures.h"

#include <bit>
#include <complex>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/state/shot_sampler.h"

namespace kq {
namespace {

using cd = std::complex<double>;

// Flat index of rho(ket, bra) in O(1): the bit reversal of the public layout by table.
class Indexer {
 public:
  // The table is built only for the public layout. It holds dim entries and saves recomputing the
  // mapping on every access.
  explicit Indexer(const DensityMatrixState& rho) : n_(rho.n_qubits), public_(rho.public_layout) {
    if (!public_) return;
    rev_.resize(rho.dim());
    for (std::uint64_t i = 0; i < rev_.size(); ++i) rev_[i] = reverse_low_bits(i, n_);
  }
  std::uint64_t operator()(std::uint64_t ket, std::uint64_t bra) const {
    // In the other layout the ket fills the low n bits and the bra the high ones. For example,
    // with n = 2, ket 1 and bra 2 give 1 | (2 << 2) = 9.
    return public_ ? (rev_[ket] << n_) | rev_[bra] : ket | (bra << n_);
  }

 private:
  std::uint64_t n_;
  bool public_;
  std::vector<std::uint64_t> rev_;
};

// i^k for k mod 4.
cd power_of_i(unsigned k) {
  static constexpr double re[4] = {1, 0, -1, 0}, im[4] = {0, 1, 0, -1};
  // Only k mod 4 is used, so k = 7 selects index 3, which is -i.
  return {re[k & 3], im[k & 3]};
}

}  // namespace

std::expected<double, Error> dm_pauli_expectation(const DensityMatrixState& rho,
                                                  std::span<const PauliTerm> observable) {
  const std::uint64_t n = rho.n_qubits, dim = rho.dim();
  const Indexer at(rho);
  double total = 0.0;
  InterruptPoll poll;
  for (const PauliTerm& term : observable) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    const PauliMasks m = pauli_masks(term, n);
    const cd c(term.coef_re, term.coef_im);
    // P has one nonzero per row, at column i ^ flip, so Tr(P rho) needs only rho(i ^ flip, i) for
    // each i. This makes each term O(dim) instead of O(dim^2).
    for (std::uint64_t i = 0; i < dim; ++i) {
      // <i|P|i ^ flip>: Y gives -i on a clear bit of i and +i on a set one, Z gives -1 on a
      // set bit: i^(3 n_y + 2 popcount(i & sign)) (mod 4).
      const auto s = static_cast<unsigned>(std::popcount(m.sign & i));
      const cd x = c * power_of_i(3 * m.n_y + 2 * s), y = rho.data[at(i ^ m.flip, i)];
      // Only the real part of x * y is accumulated, because the result is a real part.
      total += x.real() * y.real() - x.imag() * y.imag();
    }
  }
  return total;
}

double dm_trace_product(const DensityMatrixState& a, const DensityMatrixState& b) {
  const std::uint64_t dim = a.dim();
  const Indexer ia(a), ib(b);
  // Each row writes only its own slot, so the workers share no accumulator.
  std::vector<double> rows(dim);
  pool::parallel_for(
      0, dim,
      [&](std::uint64_t i) {
        double s = 0.0;
        for (std::uint64_t j = 0; j < dim; ++j) {
          const cd x = a.data[ia(i, j)], y = b.data[ib(j, i)];
          s += x.real() * y.real() - x.imag() * y.imag();
        }
        rows[i] = s;
      },
      dim >= 64);
  double total = 0.0;
  for (double r : rows) total += r;
  return total;
}

std::expected<ShotHistogram, Error> sample_dm_shots(const DensityMatrixState& rho, std::uint64_t shots,
                                                    std::uint64_t seed) {
  // Zero shots return an empty histogram before the qubit count or the diagonal is checked.
  if (shots == 0) return ShotHistogram{};
  const auto n = static_cast<unsigned>(rho.n_qubits);
  if (auto fits = check_running_sums(n); !fits) return std::unexpected(std::move(fits.error()));
  const std::uint64_t dim = rho.dim();
  const Indexer at(rho);
  // sums[i] is the total weight of the basis states below i, so state i owns the range [sums[i],
  // sums[i + 1]). For a diagonal of 0.5, -0.1, 0.6 the table is 0, 0.5, 0.5, 1.1, and state 1 can
  // never be drawn.
  std::vector<double> sums(dim + 1);
  sums[0] = 0.0;
  for (std::uint64_t i = 0; i < dim; ++i) {
    const double d = rho.data[at(i, i)].real();
    sums[i + 1] = sums[i] + (d < 0.0 ? 0.0 : d);  // a NaN stays and refuses the table
  }
  return sample_running_sums(sums, n, shots, seed);
}

}  // namespace kq
