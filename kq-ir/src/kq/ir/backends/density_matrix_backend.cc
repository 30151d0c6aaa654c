/*
 * Implements the density-matrix StateBackend by handing each reader to the dm helpers over the
 * stored DensityMatrixState. expectation and partial_trace check their arguments first. to_vec and
 * partial_trace check the size of the dense buffer they would allocate before building it. grad
 * and qfim always return the shared backend refusal naming "density_matrix". partial_trace wraps
 * the reduced matrix in a new back end on the same device.
 */
#include "kq/ir/backends/density_matrix_backend.h"

#include <cmath>
#include <utility>

#include "kq/ir/dm/density_matrix_measures.h"
#include "kq/ir/dm/density_matrix_readers.h"
#include "kq/ir/state/probability_table.h"
#include "kq/ir/state/state_checks.h"

namespace kq {
namespace {

// This name is put into the grad and qfim refusals.
constexpr const char* kMethod = "density_matrix";

}  // namespace

DensityMatrixBackend::DensityMatrixBackend(DensityMatrixState state, std::string device)
    : state_(std::move(state)), device_(std::move(device)) {}

std::unique_ptr<StateBackend> from_density_matrix(DensityMatrixState state, std::string device) {
  return std::make_unique<DensityMatrixBackend>(std::move(state), std::move(device));
}

std::expected<double, Error> DensityMatrixBackend::expectation(std::span<const PauliTerm> observable) const {
  if (auto ok = check_flips_inside("expectation", observable, state_.n_qubits); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return dm_pauli_expectation(state_, observable);
}

// Successes and errors of any kind other than Value pass through. A Value error becomes a Method
// error: a message equal to sampling_refusal(0.0) means zero trace, and any other message means
// the state is not finite.
std::expected<ShotHistogram, Error> DensityMatrixBackend::sample(std::uint64_t shots, std::uint64_t seed) const {
  auto r = sample_dm_shots(state_, shots, seed);
  if (r || r.error().kind != ErrorKind::Value) return r;
  // The sampler refused the diagonal before any draw: a refusal of the state.
  const bool zero = r.error().message == sampling_refusal(0.0);
  return fail(ErrorKind::Method, zero ? "sample() state has zero trace" : "sample() state is not finite");
}

std::expected<std::vector<double>, Error> DensityMatrixBackend::grad(std::span<const PauliTerm>, const QuantumDAG&,
                                                                     const ParamValues&) const {
  return backend_refusal("grad", kMethod);
}

std::expected<double, Error> DensityMatrixBackend::entropy() const { return von_neumann_entropy(state_); }

// Purity is Tr(rho rho), built from the same trace product that fidelity uses.
std::expected<double, Error> DensityMatrixBackend::purity() const { return dm_trace_product(state_, state_); }

std::expected<double, Error> DensityMatrixBackend::fidelity(const StateBackend& other) const {
  // Only another density-matrix back end with the same qubit count can be compared.
  const auto* b = other.as_any().as<DensityMatrixBackend>();
  if (!b) return fail(ErrorKind::Method, "fidelity() between density_matrix states requires both to be density_matrix");
  if (b->state_.n_qubits != state_.n_qubits) return fail(ErrorKind::Method, "fidelity() requires same number of qubits");
  // The overlap |Re Tr(rho sigma)|, not the Uhlmann fidelity.
  return std::abs(dm_trace_product(state_, b->state_));
}

std::expected<std::vector<std::vector<double>>, Error> DensityMatrixBackend::qfim(const QuantumDAG&,
                                                                                  const ParamValues&) const {
  return backend_refusal("qfim", kMethod);
}

std::expected<std::vector<std::complex<double>>, Error> DensityMatrixBackend::to_vec() const {
  if (auto ok = guard_dense_buffer(state_.n_qubits, sizeof(std::complex<double>), true, "to_vec() copy"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return dm_row_major(state_);
}

std::expected<std::vector<double>, Error> DensityMatrixBackend::probabilities() const {
  // Reads the whole diagonal, indices 0 up to dim().
  return collect_dm_diagonal(state_, 0, state_.dim(), true);
}

std::expected<std::unique_ptr<StateBackend>, Error> DensityMatrixBackend::partial_trace(
    std::span<const std::uint64_t> keep) const {
  if (auto ok = check_keep_qubits(keep, state_.n_qubits); !ok) return std::unexpected(std::move(ok.error()));
  // The reduced matrix covers only the k kept qubits, so the size guard uses k, not the full
  // count.
  const std::uint64_t k = keep.size();
  if (auto ok = guard_dense_buffer(k, sizeof(std::complex<double>), true, "partial_trace() reduced density matrix");
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return from_density_matrix(dm_partial_trace(state_, keep), device_);
}

}  // namespace kq
