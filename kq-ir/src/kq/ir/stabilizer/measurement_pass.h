#pragma once
// The measurement of qubits 0..n-1 in turn, done once per sampling call on a private
// row-major copy of a tableau. Each row's sign is kept as a fixed bit XOR the parity of a
// dependency mask over the still undrawn random outcomes, so the pass ends in one outcome
// rule per qubit instead of one per shot.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kq {
class StabilizerTableau;
}

namespace kq::stabilizer {

/// One outcome rule per qubit, in qubit order. Qubit i is either random (a fresh bit that
/// becomes outcome bit `outcome_index`) or determined: `fixed` XOR the parity of its mask
/// AND the shot's outcome set.
struct MeasurementRecords {
  struct Record {
    bool random = false;
    std::uint8_t fixed = 0;
    std::uint32_t outcome_index = 0;  ///< random records only
    std::uint32_t mask_words = 0;     ///< determined: words of its mask up to the last nonzero one
  };
  std::vector<Record> records;
  std::size_t random_count = 0;  ///< K
  std::size_t mask_stride = 0;   ///< ceil(K / 64): words per mask in `masks`
  std::vector<std::uint64_t> masks;  ///< record i's mask at i * mask_stride

  std::span<const std::uint64_t> mask(std::size_t i) const {
    return {masks.data() + i * mask_stride, records[i].mask_words};
  }
};

/// Runs the pass on a copy of `t`; `t` is not changed.
MeasurementRecords measure_all(const StabilizerTableau& t);

}  // namespace kq::stabilizer
