#include "kq/ir/adjoint/adjoint_observable.h"

#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::adjoint {

void apply_observable(Amp* phi, Amp* tmp, const Amp* psi, std::uint64_t n, std::span<const PauliTerm> observable,
                      bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  for (const PauliTerm& term : observable) {
    const Amp c(term.coef_re, 0.0);
    std::uint64_t x_mask = 0, z_mask = 0;
    int count = 0;
    bool general = false;
    for (std::size_t p = 0; p < term.paulis.size(); ++p) {
      const std::uint8_t code = term.paulis[p];
      if (code == 0) continue;
      if (code == 1 || code == 3) {
        ++count;
        // Z beyond the state acts on nothing (X there was refused).
        if (p < n) (code == 1 ? x_mask : z_mask) |= std::uint64_t{1} << p;
      } else {
        general = true;
      }
    }
    if (!general && count <= 2) {
      add_pauli_string(phi, psi, len, x_mask, z_mask, c, parallel);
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
