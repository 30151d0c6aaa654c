#pragma once
// A density matrix of n qubits as one flat buffer of 4^n complex entries, in one of two
// layouts:
//   engine: rho(ket, bra) at ket | (bra << n); the only layout that is evolved.
//   public: rho(i, j) at rev_n(i) * 2^n + rev_n(j) (row-major, qubit 0 the most significant
//           bit); read but never evolved.
// Example, n = 2: rho(ket 1, bra 2) is at engine index 1 | (2 << 2) = 9 and at public index
// rev(1) * 4 + rev(2) = 2 * 4 + 1 = 9; rho(1, 0) is at 1 and at 8.
#include <complex>
#include <cstdint>
#include <vector>

namespace kq {

/// rho with its qubit count and layout flag; owns its buffer (moved, never shared).
struct DensityMatrixState {
  using cplx = std::complex<double>;

  /// Largest qubit count: 16 * 4^30 bytes no longer fit a 64-bit size.
  static constexpr std::uint64_t kMaxQubits = 29;

  std::vector<cplx> data;      ///< 4^n entries in the layout named by `public_layout`
  std::uint64_t n_qubits = 0;  ///< n; dim = 2^n
  bool public_layout = false;  ///< false: engine layout; true: public layout

  /// |0...0><0...0|: 4^n zero entries but entry 0 = 1, engine layout. n > 29 stops the
  /// call ("capacity overflow").
  static DensityMatrixState new_state(std::uint64_t n);

  std::uint64_t dim() const noexcept { return std::uint64_t{1} << n_qubits; }

  /// Flat index of rho(ket, bra) in this state's layout. Precondition: ket, bra < 2^n.
  std::uint64_t index(std::uint64_t ket, std::uint64_t bra) const noexcept;

  /// rho(ket, bra), whatever the layout. Precondition: ket, bra < 2^n.
  cplx at(std::uint64_t ket, std::uint64_t bra) const noexcept { return data[index(ket, bra)]; }
};

/// Re rho(i, i) for i in [begin, end), ascending; with `clamp` each value is max(value, 0)
/// (a NaN gives 0 too). Precondition: end <= 2^n.
std::vector<double> collect_dm_diagonal(const DensityMatrixState& rho, std::uint64_t begin, std::uint64_t end,
                                        bool clamp);

/// The low `n` bits of `x` in reverse order.
std::uint64_t reverse_low_bits(std::uint64_t x, std::uint64_t n) noexcept;

}  // namespace kq
