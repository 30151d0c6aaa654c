/*
 * Implements the statevector back end over amplitudes it owns. Expectation, sampling, fidelity,
 * probabilities and partial trace read the stored amplitudes directly. `grad` and `qfim` rerun the
 * circuit from |0...0> with bound parameter values. Dense outputs are size-guarded before they are
 * allocated, so an oversized request is refused rather than attempted. The partial trace hands its
 * reduced matrix, with the same device text, to a density-matrix back end.
 */
#include "kq/ir/backends/statevector_backend.h"

#include <algorithm>
#include <utility>

#include "kq/ir/adjoint/adjoint_gradient.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/backends/density_matrix_backend.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/state/probability_table.h"
#include "kq/ir/state/shot_sampler.h"
#include "kq/ir/state/state_checks.h"
#include "kq/ir/sv/pauli_expectation.h"
#include "kq/ir/sv/reduced_density.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq {
namespace {

using cd = std::complex<double>;

// The fixed central-difference step of the quantum Fisher information.
constexpr double kQfimStep = 1e-5;
// The width of the central difference, twice kQfimStep: d_i = (psi(theta + h) - psi(theta - h)) /
// (2h) with h = 1e-5.
constexpr double kQfimDivisor = 2e-5;

// Binds the values into a copy of the circuit and runs it; binding or simulation refusals pass
// through unchanged.
std::expected<sv::StateVector, Error> simulate_with(const QuantumDAG& circuit, const ParamValues& values) {
  return sv::simulate_statevector(circuit.bind(values));
}

}  // namespace

StatevectorBackend::StatevectorBackend(sv::StateVector amplitudes, std::uint64_t n, std::string device)
    : amps_(std::move(amplitudes)), device_(std::move(device)), n_(n) {}

std::unique_ptr<StateBackend> from_statevector(sv::StateVector amplitudes, std::uint64_t n, std::string device) {
  return std::make_unique<StatevectorBackend>(std::move(amplitudes), n, std::move(device));
}

std::expected<double, Error> StatevectorBackend::expectation(std::span<const PauliTerm> observable) const {
  // Terms are checked before the sum, so an X or Y code beyond the state's qubits is refused as a
  // Method error (see the test messages).
  if (auto ok = check_flips_inside("expectation", observable, n_); !ok) return std::unexpected(std::move(ok.error()));
  return sv::observable_expectation(amplitudes(), observable);
}

std::expected<ShotHistogram, Error> StatevectorBackend::sample(std::uint64_t shots, std::uint64_t seed) const {
  auto r = sample_outcomes(shots, seed);
  if (!r) return std::unexpected(std::move(r.error()));
  return histogram_of(*r);
}

std::expected<OutcomeCounts, Error> StatevectorBackend::sample_outcomes(std::uint64_t shots, std::uint64_t seed) const {
  auto r = count_shot_outcomes(amplitudes(), static_cast<unsigned>(n_), shots, seed);
  // Only Value refusals are reworded; successes and other kinds, such as an interruption, are
  // returned as the sampler gave them.
  if (r || r.error().kind != ErrorKind::Value) return r;
  // The sampler refused a table it cannot draw from (before any draw): in this
  // operation's own words, as a refusal of the state rather than of an argument.
  const bool zero = r.error().message == sampling_refusal(0.0);
  // The zero-norm case is recognised by comparing against the sampler's own refusal text for a
  // total of 0.0. Any other Value refusal is reported as a state that is not finite.
  return fail(ErrorKind::Method, zero ? "sample() state has zero norm" : "sample() state is not finite");
}

std::expected<std::vector<double>, Error> StatevectorBackend::grad(std::span<const PauliTerm> observable,
                                                                   const QuantumDAG& circuit,
                                                                   const ParamValues& param_values) const {
  // The state's own amplitudes are not used: the circuit runs afresh from |0...0>.
  auto r = adjoint::adjoint_gradient(circuit, observable, param_values);
  if (!r) return std::unexpected(std::move(r.error()));
  // Only the gradient vector is kept from the adjoint result.
  return std::move(r->gradients);
}

std::expected<double, Error> StatevectorBackend::fidelity(const StateBackend& other) const {
  // The cast gives null for any other back end type, such as a density matrix, which is refused
  // before the qubit counts are compared.
  const auto* b = other.as_any().as<StatevectorBackend>();
  if (!b) return fail(ErrorKind::Method, "fidelity() requires both states to be the same type");
  if (b->n_ != n_) return fail(ErrorKind::Method, "fidelity() requires same number of qubits");
  const std::size_t len = std::min(amps_.size(), b->amps_.size());
  cd s{};
  for (std::size_t i = 0; i < len; ++i) s += std::conj(amps_[i]) * b->amps_[i];
  // |<this|other>|^2 from the plain inner product, with no normalisation. Example: |0> against
  // (|0>+|1>)/sqrt2 gives s = 1/sqrt2, and the result is 0.5.
  return s.real() * s.real() + s.imag() * s.imag();
}

std::expected<std::vector<std::vector<double>>, Error> StatevectorBackend::qfim(const QuantumDAG& circuit,
                                                                                const ParamValues& param_values) const {
  // The parameter order of the matrix rows and columns follows this name list; a circuit without
  // parameters gives an empty matrix.
  const std::vector<std::string> names = collect_parameter_names(circuit);
  const std::size_t m = names.size();
  std::vector<sv::StateVector> d(m);
  InterruptPoll poll;
  const auto interrupted = [] { return fail(ErrorKind::Interrupted, "interrupted"); };
  for (std::size_t i = 0; i < m; ++i) {
    if (poll.stop()) return interrupted();
    const auto it = param_values.find(names[i]);
    // A name the circuit uses but the values lack is refused before that parameter's runs.
    if (it == param_values.end()) {
      return failf(ErrorKind::Method, "parameter '{}' not found in param_values", names[i]);
    }
    // Each parameter shifts its own copy, so every other value stays at its given point.
    ParamValues shifted = param_values;
    shifted[names[i]] = it->second + kQfimStep;
    auto plus = simulate_with(circuit, shifted);
    if (!plus) return std::unexpected(std::move(plus.error()));
    shifted[names[i]] = it->second + (-kQfimStep);
    auto minus = simulate_with(circuit, shifted);
    if (!minus) return std::unexpected(std::move(minus.error()));
    const std::size_t len = std::min(plus->size(), minus->size());
    d[i].resize(len);
    // Entry j of the derivative is the difference of the shifted amplitudes divided by 2h, over
    // the shorter of the two runs.
    for (std::size_t j = 0; j < len; ++j) d[i][j] = ((*plus)[j] - (*minus)[j]) / kQfimDivisor;
  }
  // f_i = <psi|d_i> against this state's own amplitudes.
  std::vector<cd> f(m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t len = std::min(amps_.size(), d[i].size());
    // f_i is taken against the stored amplitudes, not a fresh run at `param_values`.
    for (std::size_t j = 0; j < len; ++j) f[i] += std::conj(amps_[j]) * d[i][j];
  }
  std::vector<std::vector<double>> F(m, std::vector<double>(m, 0.0));
  for (std::size_t i = 0; i < m; ++i) {
    // Only j >= i is computed and mirrored, since the matrix is symmetric; this halves the overlap
    // sums.
    for (std::size_t j = i; j < m; ++j) {
      if (poll.stop()) return interrupted();
      const std::size_t len = std::min(d[i].size(), d[j].size());
      double overlap = 0.0;
      for (std::size_t k = 0; k < len; ++k) {
        overlap += d[i][k].real() * d[j][k].real() + d[i][k].imag() * d[j][k].imag();
      }
      // F_ij = 4 Re(<d_i|d_j> - <d_i|psi><psi|d_j>). Since <d_i|psi> = conj(f_i), Re(conj(f_i)
      // f_j) is the sum of the real products plus the imaginary products.
      const double v = 4.0 * (overlap - (f[i].real() * f[j].real() + f[i].imag() * f[j].imag()));
      F[i][j] = F[j][i] = v;
    }
  }
  return F;
}

std::expected<std::vector<cd>, Error> StatevectorBackend::to_vec() const {
  // The copy's size is checked against the buffer guard before the vector is allocated.
  if (auto ok = guard_dense_buffer(n_, sizeof(cd), false, "to_vec() copy"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return std::vector<cd>(amps_.begin(), amps_.end());
}

std::expected<std::vector<double>, Error> StatevectorBackend::probabilities() const {
  if (auto ok = guard_dense_buffer(n_, sizeof(double), false, "probabilities() buffer"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::vector<double> p(amps_.size());
  for (std::size_t i = 0; i < amps_.size(); ++i) {
    // |a|^2 of each amplitude, left unnormalised like the state itself.
    p[i] = amps_[i].real() * amps_[i].real() + amps_[i].imag() * amps_[i].imag();
  }
  return p;
}

std::expected<std::unique_ptr<StateBackend>, Error> StatevectorBackend::partial_trace(
    std::span<const std::uint64_t> keep) const {
  // The kept qubits are validated first: an out-of-range or repeated qubit is refused before any
  // buffer is checked.
  if (auto ok = check_keep_qubits(keep, n_); !ok) return std::unexpected(std::move(ok.error()));
  const std::uint64_t k = keep.size();
  // Both the reduced matrix over k qubits and the gathered amplitudes over n qubits are guarded
  // before `reduced_density_matrix` allocates either.
  if (auto ok = guard_dense_buffer(k, sizeof(cd), true, "partial_trace() reduced density matrix"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = guard_dense_buffer(n_, sizeof(cd), false, "partial_trace() gathered amplitudes"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  auto reduced = sv::reduced_density_matrix(amplitudes(), static_cast<unsigned>(n_), keep);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  DensityMatrixState rho;
  rho.data = std::move(*reduced);
  // The reduced state spans only the kept qubits, so its count is k, not n_.
  rho.n_qubits = k;
  return from_density_matrix(std::move(rho), device_);
}

}  // namespace kq
