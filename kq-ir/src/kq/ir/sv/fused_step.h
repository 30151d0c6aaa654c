#pragma once
// Executing a Fused step: K one-qubit matrices on K ascending qubits with folded diagonals
// before and after, on every block of 2^K amplitudes. The shape decision (tile, banded
// groups, single blocks) from the block geometry and KQ_FUSED_TILE, KQ_TILE_GROUPS,
// KQ_BANDED_MIN_BIT, KQ_BAND_GROUPS is still taken at every step, but no shape rounds
// differently, so the step runs in cache-sized chunks of many whole blocks instead, which
// costs about one pass over the state whatever the shape.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"

namespace kq::sv {

/// Banded-shape settings: the lowest highest-block-bit that takes the banded shape
/// (KQ_BANDED_MIN_BIT, 32-bit, default 12) and blocks per group (KQ_BAND_GROUPS, default 8,
/// at least 1).
struct BandedConfig {
  std::uint32_t min_bit = 12;
  std::uint64_t groups = 8;
};
BandedConfig banded_config();

/// Tile decision: `tiled` and the tile size T in blocks (a power of two >= 2 dividing the
/// block count when tiled). Tiles need consecutive block qubits and, unless the block
/// starts at qubit 0, no folded diagonal; T = min(65536 >> K (at least 1), 2^f or the block
/// count, KQ_TILE_GROUPS rounded up to a power of two).
struct TileDecision {
  bool tiled = false;
  std::uint64_t tile = 0;
};
TileDecision fused_tile_groups(std::span<const std::uint64_t> masks, std::size_t pre_count, std::size_t post_count,
                               std::uint64_t len);

/// Applies the step to the `len` amplitudes. `qubits` are the K block qubits, strictly
/// ascending (2 <= K <= 10, else the call stops); `matrices` holds 4K entries. Serial and
/// parallel runs give the same amplitudes as the block-by-block kernel.
void apply_fused_block(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                       const std::vector<std::complex<double>>& matrices, const std::vector<FoldedDiag>& pre,
                       const std::vector<FoldedDiag>& post, bool parallel);

}  // namespace kq::sv
