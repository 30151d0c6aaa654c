#pragma once
// The back end of the method "mps": a right-canonical matrix-product state. Read-outs speak
// of qubits (code position q, key position n-1-q and bit q of a to_vec index are qubit q,
// wherever lazy SWAPs left it); expectations are those of the normalised state.
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kq/ir/mps/mps_state.h"
#include "kq/ir/state/state_backend.h"
#include "kq/ir/state/state_handle.h"

namespace kq {

class MPSBackend final : public StateBackend {
 public:
  static constexpr char kIdentity = 0;

  /// Takes the state over. Precondition: sites 1..n-1 are right-canonical.
  MPSBackend(mps::MPSState state, std::string device);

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
  std::uint64_t n_qubits() const override { return state_.n_qubits(); }
  std::string_view method() const override { return "mps"; }
  std::string_view device() const override { return device_; }
  BackendRef as_any() const override { return backend_ref(*this); }

  const mps::MPSState& state() const noexcept { return state_; }

 private:
  mps::MPSState state_;
  std::string device_;
};

/// The "mps" back end over `state` (taken over; right-canonical), storing `device`.
std::unique_ptr<StateBackend> from_mps(mps::MPSState state, std::string device);

/// The truncation telemetry `handle` carries (nullopt for the exact methods). Refuses
/// (Method, "truncation_report() the MPS state holds values that are not finite ...") a
/// state that the read-outs refuse for that reason: its figures would call it exact.
std::expected<std::optional<TruncationStats>, Error> truncation_report(const StateHandle& handle);

}  // namespace kq
