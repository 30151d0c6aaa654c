#pragma once
// The back end of the method "stabilizer": a Clifford tableau, answered exactly. Pauli
// expectations and sampling come from the tableau; everything that needs amplitudes or a
// density matrix is refused.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kq/ir/stabilizer/stabilizer_tableau.h"
#include "kq/ir/state/state_backend.h"

namespace kq {

class StabilizerBackend final : public StateBackend {
 public:
  static constexpr char kIdentity = 0;

  StabilizerBackend(StabilizerTableau tableau, std::string device)
      : tableau_(std::move(tableau)), device_(std::move(device)) {}

  /// Sum of coef_re <P> over the terms (coef_im never contributes: <P> is real); 0 for no
  /// terms. Codes other than 1, 2, 3 are the identity; X or Y codes at positions of n or more
  /// are refused, Z codes there ignored.
  std::expected<double, Error> expectation(std::span<const PauliTerm> observable) const override;
  /// The tableau's sample with the seed given; keys print qubit 0 first.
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
  std::uint64_t n_qubits() const override { return tableau_.n(); }
  std::string_view method() const override { return "stabilizer"; }
  std::string_view device() const override { return device_; }
  BackendRef as_any() const override { return backend_ref(*this); }

  const StabilizerTableau& tableau() const noexcept { return tableau_; }

 private:
  StabilizerTableau tableau_;
  std::string device_;
};

/// The gate list of a circuit for the tableau: after the whole-state run check, every
/// operation's kind and qubits in topological order, with measurements, resets, barriers
/// and measure-all dropped.
std::expected<std::vector<TableauOp>, Error> stabilizer_gate_records(const QuantumDAG& circuit);

/// The stabilizer back end of a circuit: run check, gate records, tableau. Refuses (Value)
/// what the check refuses and gates the tableau does not know; stops above 1024 qubits.
std::expected<std::unique_ptr<StateBackend>, Error> from_stabilizer_circuit(const QuantumDAG& circuit,
                                                                            std::string device);

}  // namespace kq
