#include "kq/ir/adjoint/adjoint_observable.h"

#include <algorithm>
#include <vector>

#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::adjoint {

namespace {

// Phi is walked in tiles of this many amplitudes, every term of a run of one-pass terms
// added to a tile while it is in cache.
constexpr std::uint64_t kTermTile = 4096;

bool one_pass_term(const PauliTerm& term) {
  // At most two X or Z codes and no other code; a Z beyond the state acts on nothing but
  // still counts (an X there was refused).
  std::size_t count = 0;
  for (const std::uint8_t code : term.paulis) {
    if (code == PauliTerm::kX || code == PauliTerm::kZ) {
      ++count;
    } else if (code != 0) {
      return false;
    }
  }
  return count <= 2;
}

struct TermMasks {
  std::uint64_t flip = 0, sign = 0;
  Amp c;
};

// phi += c P psi for the terms in order, tile by tile: each amplitude sees the same
// additions in the same order as with one pass per term.
void add_term_run(Amp* phi, const Amp* psi, std::uint64_t n, std::span<const PauliTerm> terms, bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  std::vector<TermMasks> masks;
  for (const PauliTerm& term : terms) {
    const PauliMasks m = pauli_masks(term, n);  // no Y: flip holds the X's, sign the Z's
    masks.push_back({m.flip, m.sign, Amp(term.coef_re, 0.0)});
  }
  const std::uint64_t tile = std::min(len, kTermTile);
  const std::uint64_t tiles = len / tile;
  const auto body = len >= 2 && simd_enabled() ? apply_pauli_string_chunk_avx2 : apply_pauli_string_chunk;
  pool::for_each_range(
      tiles, pool::balanced_grain(tiles),
      [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t t = first; t < last; ++t) {
          for (const TermMasks& m : masks) body(phi + t * tile, t, tile, tile, m.flip, m.sign, m.c, psi);
        }
      },
      parallel);
}

}  // namespace

void apply_observable(Amp* phi, Amp* tmp, const Amp* psi, std::uint64_t n, std::span<const PauliTerm> observable,
                      bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  std::size_t t = 0;
  while (t < observable.size()) {
    std::size_t run = t;
    while (run < observable.size() && one_pass_term(observable[run])) ++run;
    if (run > t) {
      add_term_run(phi, psi, n, observable.subspan(t, run - t), parallel);
      t = run;
      continue;
    }
    const PauliTerm& term = observable[t++];
    const Amp c(term.coef_re, 0.0);
    adjoint_parallel_copy(psi, tmp, len, parallel);
    for (std::size_t p = 0; p < term.paulis.size() && p < n; ++p) {
      if (term.paulis[p] != 0) adjoint_apply_fixed_gate(tmp, len, term.paulis[p], p, n);
    }
    for (std::uint64_t i = 0; i < len; ++i) phi[i] += simd::mul_plain(c, tmp[i]);
  }
}

}  // namespace kq::adjoint
