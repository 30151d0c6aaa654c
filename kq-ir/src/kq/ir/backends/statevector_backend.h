#pragma once
// The back end of the method "statevector": 2^n amplitudes (qubit q = bit q of the index),
// never renormalised, answered exactly.
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kq/ir/state/outcome_counts.h"
#include "kq/ir/state/state_backend.h"
#include "kq/ir/sv/state_vector.h"

namespace kq {

class StatevectorBackend final : public StateBackend {
 public:
  static constexpr char kIdentity = 0;

  /// Takes the amplitudes over. Precondition: amplitudes.size() == 2^n.
  StatevectorBackend(sv::StateVector amplitudes, std::uint64_t n, std::string device);

  std::expected<double, Error> expectation(std::span<const PauliTerm> observable) const override;
  std::expected<ShotHistogram, Error> sample(std::uint64_t shots, std::uint64_t seed) const override;
  std::expected<std::vector<double>, Error> grad(std::span<const PauliTerm> observable, const QuantumDAG& circuit,
                                                 const ParamValues& param_values) const override;
  std::expected<double, Error> entropy() const override { return 0.0; }
  std::expected<double, Error> purity() const override { return 1.0; }
  std::expected<double, Error> fidelity(const StateBackend& other) const override;
  std::expected<std::vector<std::vector<double>>, Error> qfim(const QuantumDAG& circuit,
                                                              const ParamValues& param_values) const override;
  std::expected<std::vector<std::complex<double>>, Error> to_vec() const override;
  std::expected<std::vector<double>, Error> probabilities() const override;
  std::expected<std::unique_ptr<StateBackend>, Error> partial_trace(std::span<const std::uint64_t> keep) const override;
  std::uint64_t n_qubits() const override { return n_; }
  std::string_view method() const override { return "statevector"; }
  std::string_view device() const override { return device_; }
  BackendRef as_any() const override { return backend_ref(*this); }

  /// `sample` before the keys are written: the same draws, refusals and messages.
  std::expected<OutcomeCounts, Error> sample_outcomes(std::uint64_t shots, std::uint64_t seed) const;

  std::span<const std::complex<double>> amplitudes() const noexcept { return {amps_.data(), amps_.size()}; }

 private:
  sv::StateVector amps_;
  std::string device_;
  std::uint64_t n_ = 0;
};

/// The statevector back end over `amplitudes` (taken over, 2^n of them), storing `device`.
std::unique_ptr<StateBackend> from_statevector(sv::StateVector amplitudes, std::uint64_t n, std::string device);

}  // namespace kq
