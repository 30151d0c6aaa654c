#pragma once
// Memo of the direct phase-polynomial kernel's phase changes. The change when bit m flips,
// theta(m, v), depends only on bit m of v and on the bits j whose coefficient quadratic[m n + j]
// is not a zero: x_j * (+-0.0) is that same zero whatever x_j is. A bit with few such partners
// that flips often in a chunk has its sines and cosines worked out once per pattern, with the
// very call the walk would make, so the walk reads the same values it would have computed.
// R is the precision of the walk: the single-precision walk narrows the change to float
// and takes sinf and cosf of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kq/ir/kernels/phase_poly.h"

namespace kq {

template <typename R>
class PhaseChangeMemo {
 public:
  /// Most partner bits a memoised bit may have (2^(k+1) entries).
  static constexpr unsigned kMaxPartners = 10;

  /// Memo for the walk over a chunk of `count` amplitudes whose flipped bits are 0..bits-1.
  /// A bit is memoised when its entries are no more than the times it flips in the chunk.
  /// The rows of bits 0..bits-1 must lie inside the payload (the walk checked them).
  PhaseChangeMemo(const PhasePolynomial& poly, unsigned bits, std::size_t count);

  /// sin and cos of R(phase_change(poly, m, v)) when bit m is memoised; false otherwise.
  [[gnu::always_inline]] bool lookup(unsigned m, std::uint64_t v, R& sd, R& cd) const {
    if (m >= slots_.size()) return false;
    const Slot& slot = slots_[m];
    if (slot.partners < 0) return false;
    const std::uint8_t* at = positions_.data() + std::size_t{m} * kMaxPartners;
    const auto k = static_cast<unsigned>(slot.partners);
    std::uint64_t pattern = ((v >> m) & 1) << k;
    for (unsigned p = 0; p < k; ++p) pattern |= ((v >> at[p]) & 1) << p;
    const R* e = entries_.data() + 2 * (slot.offset + pattern);
    sd = e[0];
    cd = e[1];
    return true;
  }

  /// Bit m's memo for a walk that forms its patterns itself: the pattern of v puts bit
  /// positions[p] of v at bit p (p < partners) and bit m of v at bit `partners`; its sine
  /// and cosine are entries[2 pattern] and entries[2 pattern + 1]. partners < 0: bit m is
  /// not memoised.
  struct Row {
    int partners = -1;
    const std::uint8_t* positions = nullptr;
    const R* entries = nullptr;
  };
  Row row(unsigned m) const {
    if (m >= slots_.size() || slots_[m].partners < 0) return {};
    return {slots_[m].partners, positions_.data() + std::size_t{m} * kMaxPartners,
            entries_.data() + 2 * slots_[m].offset};
  }

  /// Number of memoised bits (for tests).
  std::size_t memoised_bits() const;

 private:
  struct Slot {
    int partners = -1;  ///< -1: computed by the walk
    std::size_t offset = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint8_t> positions_;  ///< kMaxPartners per bit, ascending
  std::vector<R> entries_;               ///< (sin, cos) pairs; index (bit m << k) | pattern
};

extern template class PhaseChangeMemo<double>;
extern template class PhaseChangeMemo<float>;

}  // namespace kq
