#include "kq/ir/linalg/row_gram.h"

#include <algorithm>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/linalg/row_gram_tile.h"

namespace kq::linalg {
namespace {

using cplx = std::complex<double>;

// Columns per panel: a strip's panel (128 x 4 entries, 8 KiB) stays in the first-level cache
// across the tiles that reuse it, and a tile's twelve sums run 128 steps per round trip.
constexpr std::uint64_t kPanelCols = 128;
// Strips per group: the rows a tile's broadcast rows are reused against while they sit in
// the first-level cache; the group's panel (64 KiB) stays in the second level.
constexpr std::uint64_t kGroupStrips = 8;
// Panels summed into one tile of G while it sits in the first-level cache; the group's
// strips over these panels (512 KiB) stay in the second level.
constexpr std::uint64_t kPanelRun = 8;
// Side of the square blocks the mirror copies, so that its reads along rows stay in cache.
constexpr std::uint64_t kMirrorBlock = 32;

}  // namespace

GramInput::GramInput(std::uint64_t rows, std::uint64_t cols)
    : rows_(rows),
      cols_(cols),
      h_(std::clamp<std::uint64_t>(rows, 1, 4)),
      kc_(std::clamp<std::uint64_t>(cols, 1, kPanelCols)),
      strips_((rows + h_ - 1) / h_),
      panels_((cols + kc_ - 1) / kc_) {
  KQ_CHECK(rows >= 1 && cols >= 1, "{} x {} Gram input", rows, cols);
  data_.reset(static_cast<cplx*>(::operator new[](strips_ * h_ * panels_ * kc_ * sizeof(cplx), std::align_val_t{64})));
}

void gram_tile_portable(const cplx* a, std::uint64_t h, const TileRows& rows, std::uint64_t kc, cplx* out) {
  double re[kTileCols][4] = {}, im[kTileCols][4] = {};
  for (std::uint64_t kk = 0; kk < kc; ++kk, a += h) {
    for (std::uint64_t j = 0; j < rows.cols; ++j) {
      const double br = rows.b[j][kk * h].real(), bi = rows.b[j][kk * h].imag();
      for (std::uint64_t l = 0; l < h; ++l) {
        const double ar = a[l].real(), ai = a[l].imag();
        re[j][l] += ar * br + ai * bi;
        im[j][l] += ai * br - ar * bi;
      }
    }
  }
  for (std::uint64_t j = 0; j < rows.cols; ++j) {
    for (std::uint64_t l = 0; l < h; ++l) out[j * 4 + l] = cplx(re[j][l], im[j][l]);
  }
}

std::vector<cplx> row_gram(const GramInput& m, bool parallel, GramForm form) {
  const std::uint64_t d = m.rows(), h = m.strip_rows(), kc = m.panel_cols(), strips = m.strips();
  bool avx2 = form == GramForm::Avx2 || (form == GramForm::Chosen && simd_enabled());
  avx2 = avx2 && h == 4;
  std::vector<cplx> g(d * d);
  // Groups of strips, paired first with last so that every unit holds about the same share
  // of the triangle. A unit writes only its own rows of g.
  const std::uint64_t groups = (strips + kGroupStrips - 1) / kGroupStrips;
  const std::uint64_t units = (groups + 1) / 2;
  const auto run_group = [&](std::uint64_t grp) {
    const std::uint64_t s_lo = grp * kGroupStrips, s_hi = std::min(strips, s_lo + kGroupStrips);
    const std::uint64_t v_end = std::min(d, s_hi * h);
    cplx sums[kTileCols * 4];
    for (std::uint64_t p0 = 0; p0 < m.panels(); p0 += kPanelRun) {
      const std::uint64_t p1 = std::min(m.panels(), p0 + kPanelRun);
      for (std::uint64_t v0 = 0; v0 < v_end; v0 += kTileCols) {
        for (std::uint64_t p = p0; p < p1; ++p) {
          TileRows rows{};
          rows.cols = std::min(kTileCols, v_end - v0);
          for (std::uint64_t j = 0; j < kTileCols; ++j) {
            const std::uint64_t v = v0 + std::min(j, rows.cols - 1);
            rows.b[j] = m.column(p, v / h, 0) + v % h;
          }
          // Strips wholly above the tile's first row v0 hold no entry of the lower triangle.
          for (std::uint64_t s = std::max(s_lo, v0 / h); s < s_hi; ++s) {
            const cplx* a = m.column(p, s, 0);
            if (avx2) {
              gram_tile_avx2(a, rows, kc, sums);
            } else {
              gram_tile_portable(a, h, rows, kc, sums);
            }
            const std::uint64_t u0 = s * h, live = std::min(h, d - u0);
            for (std::uint64_t j = 0; j < rows.cols; ++j) {
              cplx* col = g.data() + (v0 + j) * d + u0;
              for (std::uint64_t l = 0; l < live; ++l) col[l] = p == 0 ? sums[j * 4 + l] : col[l] + sums[j * 4 + l];
            }
          }
        }
      }
    }
  };
  pool::for_each_range(
      units, 1,
      [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t unit = lo; unit < hi; ++unit) {
          run_group(unit);
          if (groups - 1 - unit != unit) run_group(groups - 1 - unit);
        }
      },
      parallel);
  // The upper triangle mirrors the lower one, block by block.
  const std::uint64_t mirror_blocks = (d + kMirrorBlock - 1) / kMirrorBlock;
  pool::for_each_range(
      mirror_blocks, pool::balanced_grain(mirror_blocks),
      [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t bc = lo; bc < hi; ++bc) {
          const std::uint64_t c0 = bc * kMirrorBlock, c1 = std::min(d, c0 + kMirrorBlock);
          for (std::uint64_t r0 = 0; r0 <= c0; r0 += kMirrorBlock) {
            for (std::uint64_t c = c0; c < c1; ++c) {
              for (std::uint64_t r = r0; r < std::min(c, r0 + kMirrorBlock); ++r) g[r + c * d] = std::conj(g[c + r * d]);
            }
          }
        }
      },
      parallel);
  return g;
}

}  // namespace kq::linalg
