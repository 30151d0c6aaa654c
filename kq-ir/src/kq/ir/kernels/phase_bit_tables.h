#pragma once
// Per-bit tables of the tabulated phase-polynomial kernel. When bit m of the index flips,
// the phase changes by +-theta(m, v), theta depending only on linear[m] and the bits coupled
// to m (quadratic[m n + j] != 0). With at most four coupled bits per bit, the sine and cosine
// of every possible change fit in 32 entries per bit.
#include <cstdint>
#include <optional>
#include <vector>

#include "kq/ir/kernels/phase_poly.h"

namespace kq {

/// Largest number of coupled bits a bit may have for the tables to be built.
inline constexpr std::uint64_t kMaxCoupledBits = 4;
/// Table entries reserved per bit: 2^(kMaxCoupledBits + 1).
inline constexpr std::uint64_t kPhaseEntriesPerBit = 32;

/// Tables of one phase polynomial on n bits. For bit m with coupled bits p_0 < ... < p_(t-1)
/// and a pattern v (bit k of v = bit p_k of the index), theta = linear[m] + sum of v_k *
/// quadratic[m n + p_k]:
///   entry 32 m + v       holds -sin theta, cos theta  (bit m turns off)
///   entry 32 m + 2^t + v holds  sin theta, cos theta  (bit m turns on)
/// and the rest of the bit's 32 entries are 0.
struct PhaseBitTables {
  std::vector<std::uint64_t> coupled_count;  ///< n counts t_m, 0..4
  std::vector<std::uint64_t> coupled_bits;   ///< 4 per bit, the first t_m ascending, others 0
  std::vector<double> delta_sin;             ///< 32 per bit
  std::vector<double> delta_cos;             ///< 32 per bit
};

/// Builds the tables of `poly`, or nullopt when some bit has more than four coupled bits
/// (a coupling is any quadratic[m n + j], j != m, that is not exactly 0.0; NaN couples).
/// Stops the call when a row lies outside the payload.
std::optional<PhaseBitTables> build_phase_bit_tables(const PhasePolynomial& poly);

}  // namespace kq
