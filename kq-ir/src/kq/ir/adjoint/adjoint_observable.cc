#include "kq/ir/adjoint/adjoint_observable.h"

#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::adjoint {

void apply_observable(Amp* phi, Amp* tmp, const Amp* psi, std::uint64_t n, std::span<const PauliTerm> observable,
                      bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  for (const PauliTerm& term : observable) {
    const Amp c(term.coef_re, 0.0);
    // At most two X or Z codes and no other code take the fused pass; a Z beyond the state
    // acts on nothing but still counts (an X there was refused).
    std::size_t count = 0;
    bool general = false;
    for (const std::uint8_t code : term.paulis) {
      if (code == PauliTerm::kX || code == PauliTerm::kZ) ++count;
      else if (code != 0) general = true;
    }
    if (!general && count <= 2) {
      const PauliMasks m = pauli_masks(term, n);  // no Y: flip holds the X's, sign the Z's
      add_pauli_string(phi, psi, len, m.flip, m.sign, c, parallel);
      continue;
    }
    adjoint_parallel_copy(psi, tmp, len, parallel);
    for (std::size_t p = 0; p < term.paulis.size() && p < n; ++p) {
      if (term.paulis[p] != 0) adjoint_apply_fixed_gate(tmp, len, term.paulis[p], p, n);
    }
    for (std::uint64_t i = 0; i < len; ++i) phi[i] += simd::mul_plain(c, tmp[i]);
  }
}

}  // namespace kq::adjoint
