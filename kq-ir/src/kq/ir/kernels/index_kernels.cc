#include "kq/ir/kernels/index_kernels.h"

#include <algorithm>

#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/swap_blocks.h"

namespace kq {
namespace {

// Runs longer than this are cut into sub-runs so that an X gate on a high qubit (one or a
// few very long runs) still spreads over the workers; the values moved are the same.
constexpr std::uint64_t kSwapSubRun = 8192;

}  // namespace

void par_swap_blocks(std::uint64_t d, std::uint64_t e, std::complex<double>* amps, std::uint64_t pieces,
                     bool parallel) {
  KQ_CHECK(e <= d / 2, "block swap with run length {} and period {}", e, d);
  if (e == 0 || pieces == 0) return;
  const bool vector = e >= 2 && simd_enabled();
  const std::uint64_t run = std::min(e, kSwapSubRun);
  const std::uint64_t subs = (e + run - 1) / run;
  for_each_piece(
      pieces * subs,
      [&](std::uint64_t lo, std::uint64_t hi) {
        // Task i is sub-run i % subs of piece i / subs; walk both without dividing per task.
        std::uint64_t piece = lo / subs, sub = lo % subs;
        for (std::uint64_t i = lo; i < hi; ++i) {
          const std::uint64_t offset = sub * run;
          const std::uint64_t a = piece * d + offset;
          const std::uint64_t count = std::min(run, e - offset);
          if (vector) {
            simd::swap_blocks(amps, a, a + e, count);
          } else {
            std::swap_ranges(amps + a, amps + a + count, amps + a + e);
          }
          if (++sub == subs) sub = 0, ++piece;
        }
      },
      parallel);
}

}  // namespace kq
