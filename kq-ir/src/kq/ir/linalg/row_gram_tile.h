#pragma once
// One tile of the Hermitian square, in the portable and the AVX2+FMA form: the sums over
// one panel's columns of M(u, w) conj(M(v, w)) for the rows u of one strip and up to three
// rows v. Both read the panel order of GramInput: entry kk of a row is `stride` entries after
// entry kk - 1.
#include <complex>
#include <cstdint>

namespace kq::linalg {

/// Rows v of one tile at most; with the two vectors of a 4-row strip that fills 12
/// accumulators, and the two strip loads and a broadcast pair fit in the other four of the
/// sixteen AVX2 registers.
inline constexpr std::uint64_t kTileCols = 3;

/// The rows v of a tile: b[j] points at entry 0 of row v0 + j, for j < cols; the spare
/// pointers repeat the last row (the AVX2 form always sums three rows).
struct TileRows {
  const std::complex<double>* b[kTileCols];
  std::uint64_t cols;
};

/// out[j * 4 + l] = sum over kk < kc, ascending, of a[kk * h + l] * conj(b[j][kk * h]), for
/// l < h (h <= 4) and j < rows.cols. Each product's real part ar br + ai bi and imaginary part
/// ai br - ar bi is rounded, then added to the running sum, which starts at zero.
void gram_tile_portable(const std::complex<double>* a, std::uint64_t h, const TileRows& rows, std::uint64_t kc,
                        std::complex<double>* out);

/// The same sums for h = 4 (written for all three j), accumulated with fused multiply-adds:
/// the real and the imaginary lanes of a times re(b) and of a times -im(b) are four separate
/// fma chains over kk, joined once at the end. On the diagonal (b = a's row) the two chains that make the
/// imaginary part are exact negatives, so it is an exact zero. Needs AVX2 and FMA.
void gram_tile_avx2(const std::complex<double>* a, const TileRows& rows, std::uint64_t kc, std::complex<double>* out);

}  // namespace kq::linalg
