#pragma once
// The observable step of the adjoint method: phi = sum over terms of Re(c_t) P_t psi.
#include <complex>
#include <cstdint>
#include <span>

#include "kq/ir/base/pauli_term.h"

namespace kq::adjoint {

/// phi += Re(c_t) P_t psi for every term in list order. Runs of terms with at most two X or
/// Z codes and no other code are added tile by tile, each tile taking the run's terms in
/// order while it is in cache (tiles on the pool when `parallel`); the other terms are built
/// in `tmp` by applying each Pauli in turn and then added serially. Each amplitude receives
/// its additions in term order either way. Only real parts of
/// the coefficients are used, so the gradient is that of the observable's expectation value.
/// Precondition: no X or Y code at a position of n or more (check_flips_inside); phi, tmp
/// and psi hold 2^n amplitudes.
void apply_observable(std::complex<double>* phi, std::complex<double>* tmp, const std::complex<double>* psi,
                      std::uint64_t n, std::span<const PauliTerm> observable, bool parallel);

}  // namespace kq::adjoint
