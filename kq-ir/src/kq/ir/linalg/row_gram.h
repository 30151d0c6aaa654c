#pragma once
// The Hermitian square G = M M^dagger of a complex rows x cols matrix M, the sum behind the
// reduced density matrix of a pure state. M is held in the order the product reads it, so a
// caller gathers straight into that order and no second copy is made. Both the gather and the
// product work in rounds on the pool and poll the host's interrupt (interrupt.h) on the calling
// thread between rounds; a round's split only balances the load, so the bits never depend on it.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"

namespace kq::linalg {

/// M in panel order: columns are cut into panels of `panel_cols()` columns and rows into
/// strips of `strip_rows()` rows (4, or fewer for a matrix of fewer rows); panel p, strip s
/// is one contiguous run, column by column, each column `strip_rows()` entries. Padding
/// rows and columns (when the sizes are not multiples) hold zeros.
class GramInput {
 public:
  /// An uninitialised rows x cols matrix (rows, cols >= 1); fill it with `fill`.
  GramInput(std::uint64_t rows, std::uint64_t cols);

  std::uint64_t rows() const { return rows_; }
  std::uint64_t cols() const { return cols_; }
  std::uint64_t strip_rows() const { return h_; }
  std::uint64_t panel_cols() const { return kc_; }
  std::uint64_t strips() const { return strips_; }
  std::uint64_t panels() const { return panels_; }

  /// Offset of entry (u, w) in `data()`.
  std::uint64_t index(std::uint64_t u, std::uint64_t w) const {
    return ((w / kc_ * strips_ + u / h_) * kc_ + w % kc_) * h_ + u % h_;
  }
  /// Start of column kk of panel p, strip s (h entries).
  const std::complex<double>* column(std::uint64_t p, std::uint64_t s, std::uint64_t kk) const {
    return data() + ((p * strips_ + s) * kc_ + kk) * h_;
  }
  std::complex<double>* data() { return data_.get(); }
  const std::complex<double>* data() const { return data_.get(); }

  /// Sets M(u, w) = at(u, w) for every entry, one (panel, strip) block per piece of the
  /// pool's split when `parallel` holds. Writes run in memory order. Stops (Interrupted)
  /// when the host asks between rounds of blocks, M then partly filled.
  template <typename At>
  std::expected<void, Error> fill(At&& at, bool parallel) {
    InterruptPoll poll;
    const bool done = pool::for_each_range_polled(
        panels_ * strips_, kFillRoundEntries / (kc_ * h_), poll,
        [&](std::uint64_t lo, std::uint64_t hi) {
          for (std::uint64_t b = lo; b < hi; ++b) {
            const std::uint64_t p = b / strips_, s = b % strips_;
            std::complex<double>* out = data() + b * kc_ * h_;
            for (std::uint64_t kk = 0; kk < kc_; ++kk) {
              const std::uint64_t w = p * kc_ + kk;
              for (std::uint64_t l = 0; l < h_; ++l, ++out) {
                const std::uint64_t u = s * h_ + l;
                *out = u < rows_ && w < cols_ ? at(u, w) : std::complex<double>{};
              }
            }
          }
        },
        parallel);
    if (!done) return fail(ErrorKind::Interrupted, "interrupted");
    return {};
  }

 private:
  // Entries gathered between two polls: a few milliseconds of scattered reads.
  static constexpr std::uint64_t kFillRoundEntries = std::uint64_t{1} << 21;
  struct Free {
    void operator()(std::complex<double>* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  std::uint64_t rows_, cols_, h_, kc_, strips_, panels_;
  std::unique_ptr<std::complex<double>[], Free> data_;
};

/// Which product form runs: chosen from the processor and KQ_NO_SIMD, or forced (tests).
enum class GramForm { Chosen, Portable, Avx2 };

/// G = M M^dagger as rows^2 entries, column-major ((u, v) at u + v * rows). Only the lower
/// triangle is summed; the upper one is its conjugate mirror, so G is exactly Hermitian, and
/// the diagonal's imaginary parts are exact zeros. Entry (u, v) for v <= u is the sum over
/// the panels in order of each panel's sum over its columns in order, whatever the worker
/// count: the pool (when `parallel` holds) only splits the entries. `Avx2` needs a processor
/// with AVX2 and FMA; it runs the portable form when the strips are shorter than 4 rows.
/// Stops (Interrupted) when the host asks between rounds of tiles.
std::expected<std::vector<std::complex<double>>, Error> row_gram(const GramInput& m, bool parallel,
                                                                 GramForm form = GramForm::Chosen);

}  // namespace kq::linalg
