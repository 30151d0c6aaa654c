/*
 * Declares the StateBackend that owns a DensityMatrixState and a device name. It answers every
 * reader from the matrix and refuses grad and qfim. from_density_matrix is the factory that
 * returns it as a plain StateBackend, and it also wraps every reduced state that partial_trace
 * produces.
 */
#pragma once
// The back end of the method "density_matrix" and of every reduced state: a
// DensityMatrixState in either layout. Every reader is answered; grad and qfim are
// refused.
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/state/state_backend.h"

namespace kq {

// Final: fidelity downcasts the other back end through as_any and compares only against this exact
// type.
class DensityMatrixBackend final : public StateBackend {
 public:
  static constexpr char kIdentity = 0;

  DensityMatrixBackend(DensityMatrixState state, std::string device);

  std::expected<double, Error> expectation(std::span<const PauliTerm> observable) const override;
  std::expected<ShotHistogram, Error> sample(std::uint64_t shots, std::uint64_t seed) const override;
  std::expected<std::vector<double>, Error> grad(std::span<const PauliTerm> observable, const QuantumDAG& circuit,
                                                 const ParamValues& param_values) const override;
  std::expected<double, Error> entropy() const override;
  std::expected<double, Error> purity() const override;
  std::expected<double, Error> fidelity(const StateBackend& other) const override;
  std::expected<std::vector<std::vector<double>>, Error> qfim(const QuantumDAG& circuit,
                                                              const ParamValues& param_values) const override;
  std::expected<std::vector<std::complex<double>>, Error> to_vec() const override;
  std::expected<std::vector<double>, Error> probabilities() const override;
  std::expected<std::unique_ptr<StateBackend>, Error> partial_trace(std::span<const std::uint64_t> keep) const override;
  std::uint64_t n_qubits() const override { return state_.n_qubits; }
  std::string_view method() const override { return "density_matrix"; }
  std::string_view device() const override { return device_; }
  BackendRef as_any() const override { return backend_ref(*this); }

  // Gives read access to the matrix to code that has downcast through as_any, as fidelity does
  // with its argument.
  const DensityMatrixState& state() const noexcept { return state_; }

 private:
  // The state is taken by value and moved into place, so the back end owns the matrix.
  DensityMatrixState state_;
  std::string device_;
};

/// The density-matrix back end over `state` (taken over), storing `device`.
std::unique_ptr<StateBackend> from_density_matrix(DensityMatrixState state, std::string device);

}  // namespace kq
