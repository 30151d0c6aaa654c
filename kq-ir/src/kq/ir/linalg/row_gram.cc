#include "kq/ir/linalg/row_gram.h"

#include <algorithm>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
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
// Rows v of one band (96 tiles): a task's strips over a run of panels are read once per band,
// so their reloads cost about a ninth of the band's own rows; a task takes a few milliseconds.
constexpr std::uint64_t kBandRows = 96 * kTileCols;
// Tasks per worker in one round between two polls: enough that a worker the system delays
// for a moment holds the others back only rarely, few enough that a round ends within tens of
// milliseconds.
constexpr std::uint64_t kRoundTasksPerWorker = 16;
// Side of the square blocks the mirror copies, so that its reads along rows stay in cache.
constexpr std::uint64_t kMirrorBlock = 32;
// Entries of g the mirror copies at most (besides one block per worker) between two polls.
constexpr std::uint64_t kMirrorRoundEntries = std::uint64_t{1} << 22;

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

std::expected<std::vector<cplx>, Error> row_gram(const GramInput& m, bool parallel, GramForm form) {
  const std::uint64_t d = m.rows(), h = m.strip_rows(), kc = m.panel_cols(), strips = m.strips();
  bool avx2 = form == GramForm::Avx2 || (form == GramForm::Chosen && simd_enabled());
  avx2 = avx2 && h == 4;
  std::vector<cplx> g(d * d);
  // A task sums the tiles of one group of strips against one band of rows v over one run of
  // panels; it writes only its own block of g. The tasks of a run of panels go to the pool a
  // round at a time, band by band (a round's tasks share their bands' rows in cache), and
  // the runs follow one another, so every entry still sums its panels in order.
  const std::uint64_t groups = (strips + kGroupStrips - 1) / kGroupStrips;
  const std::uint64_t group_rows = kGroupStrips * h;
  const std::uint64_t bands = (d + kBandRows - 1) / kBandRows;
  struct Task {
    std::uint64_t band, group;
  };
  std::vector<Task> tasks;
  for (std::uint64_t b = 0; b < bands; ++b) {
    // Groups whose rows all lie above the band hold no entry of the lower triangle there.
    for (std::uint64_t grp = b * kBandRows / group_rows; grp < groups; ++grp) {
      tasks.push_back({b, grp});
    }
  }
  const auto run_task = [&](const Task& task, std::uint64_t p0, std::uint64_t p1) {
    const std::uint64_t s_lo = task.group * kGroupStrips, s_hi = std::min(strips, s_lo + kGroupStrips);
    const std::uint64_t v_end = std::min(d, s_hi * h);
    const std::uint64_t v_lo = task.band * kBandRows, v_hi = std::min(v_end, v_lo + kBandRows);
    cplx sums[kTileCols * 4];
    for (std::uint64_t v0 = v_lo; v0 < v_hi; v0 += kTileCols) {
      for (std::uint64_t p = p0; p < p1; ++p) {
        TileRows rows{};
        rows.cols = std::min(kTileCols, v_hi - v0);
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
  };
  const std::uint64_t workers = parallel ? static_cast<std::uint64_t>(pool::worker_count()) : 1;
  InterruptPoll poll;
  for (std::uint64_t p0 = 0; p0 < m.panels(); p0 += kPanelRun) {
    const std::uint64_t p1 = std::min(m.panels(), p0 + kPanelRun);
    // A piece is one task; a round holds kRoundTasksPerWorker of them per worker.
    const bool done = pool::for_each_range_polled(
        tasks.size(), kRoundTasksPerWorker * workers, poll,
        [&](std::uint64_t lo, std::uint64_t hi) {
          for (std::uint64_t t = lo; t < hi; ++t) run_task(tasks[t], p0, p1);
        },
        parallel, kRoundTasksPerWorker);
    if (!done) return fail(ErrorKind::Interrupted, "interrupted");
  }
  // The upper triangle mirrors the lower one, block by block, a round of blocks at a time.
  const std::uint64_t mirror_blocks = (d + kMirrorBlock - 1) / kMirrorBlock;
  const bool done = pool::for_each_range_polled(
      mirror_blocks, std::max(workers, kMirrorRoundEntries / (d * kMirrorBlock)), poll,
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
  if (!done) return fail(ErrorKind::Interrupted, "interrupted");
  return g;
}

}  // namespace kq::linalg
