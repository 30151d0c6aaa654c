/*
 * Builds and answers the stabilizer back end. `expectation` checks the observable, then reads each
 * term's X and Z bits against the tableau, and `sample` hands over to the tableau. Every other
 * query is refused with the method's name. `stabilizer_gate_records` runs the whole-state check,
 * evaluates every parameter and collects gate kinds and qubits in topological order.
 * `from_stabilizer_circuit` feeds those records to `StabilizerTableau::from_ops` and wraps the
 * tableau, with the device text, in a back end.
 */
#include "kq/ir/backends/stabilizer_backend.h"

#include <utility>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/state/run_check.h"
#include "kq/ir/state/state_checks.h"

namespace kq {
namespace {

// The method name that `backend_refusal` puts into each refusal message, so every refusal names
// "stabilizer".
constexpr std::string_view kMethod = "stabilizer";

}  // namespace

std::expected<double, Error> StabilizerBackend::expectation(std::span<const PauliTerm> observable) const {
  const std::size_t n = tableau_.n();
  // A term with an X or Y code at a position of n or more is refused before any term is summed, so
  // a bad term anywhere yields no partial sum.
  if (auto ok = check_flips_inside("expectation", observable, n); !ok) return std::unexpected(std::move(ok.error()));
  double sum = 0.0;
  // One pair of bit buffers serves every term; it is cleared per term so the codes of an earlier,
  // longer term do not leak into a shorter one.
  std::vector<std::uint8_t> px(n), pz(n);
  InterruptPoll poll(4);  // a term reads the whole tableau
  for (const PauliTerm& term : observable) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    std::fill(px.begin(), px.end(), 0);
    std::fill(pz.begin(), pz.end(), 0);
    // Only the first min(n, term length) codes are read. Positions past n can hold only codes
    // without a flip once the check has passed, so they are dropped. Qubits past a short term stay
    // 0/0, the identity.
    for (std::size_t q = 0; q < std::min(n, term.paulis.size()); ++q) {
      px[q] = flips_qubit(term.paulis[q]);
      pz[q] = signs_qubit(term.paulis[q]);
    }
    // Only `coef_re` weighs the term, because the tableau's expectation of a Pauli is real. With
    // no terms the loop never runs and the sum stays 0.
    sum += tableau_.pauli_expval(px, pz) * term.coef_re;
  }
  return sum;
}

std::expected<ShotHistogram, Error> StabilizerBackend::sample(std::uint64_t shots, std::uint64_t seed) const {
  // The seed, the refusals and the key order all come from the tableau's own sampler.
  return tableau_.sample(shots, seed);
}

std::expected<std::vector<double>, Error> StabilizerBackend::grad(std::span<const PauliTerm>, const QuantumDAG&,
                                                                  const ParamValues&) const {
  return backend_refusal("grad", kMethod);
}
std::expected<double, Error> StabilizerBackend::entropy() const { return backend_refusal("entropy", kMethod); }
std::expected<double, Error> StabilizerBackend::purity() const { return backend_refusal("purity", kMethod); }
std::expected<double, Error> StabilizerBackend::fidelity(const StateBackend&) const {
  return backend_refusal("fidelity", kMethod);
}
std::expected<std::vector<std::vector<double>>, Error> StabilizerBackend::qfim(const QuantumDAG&,
                                                                               const ParamValues&) const {
  return backend_refusal("qfim", kMethod);
}
std::expected<std::vector<std::complex<double>>, Error> StabilizerBackend::to_vec() const {
  // Unlike the other refusals, `to_vec` has its own message naming the exponential memory of a
  // dense vector.
  return fail(ErrorKind::Method, "to_vec() not supported for stabilizer method (exponential memory)");
}
std::expected<std::vector<double>, Error> StabilizerBackend::probabilities() const {
  return backend_refusal("probabilities", kMethod);
}
std::expected<std::unique_ptr<StateBackend>, Error> StabilizerBackend::partial_trace(
    std::span<const std::uint64_t>) const {
  return backend_refusal("partial_trace", kMethod);
}

std::expected<std::vector<TableauOp>, Error> stabilizer_gate_records(const QuantumDAG& circuit) {
  // The check runs before any node is read, so a refused circuit (e.g. a reset after a gate) fails
  // with the check's error and no records are built.
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<TableauOp> ops;
  for (const DagNode* node : circuit.topological_ops()) {
    const OpKind kind = node->op.kind();
    // Angles are evaluated as the gate records evaluate them: an unbound one stops the call
    // before any gate is applied, as it always has.
    for (const ParamExpr& p : node->op.params()) (void)p.value();
    // These four kinds change no tableau state here and are skipped. Every other kind is kept, and
    // `from_ops` decides whether it knows it.
    if (kind == OpKind::Barrier || kind == OpKind::MeasureAll || kind == OpKind::Measure || kind == OpKind::Reset) {
      continue;
    }
    // Only the kind and the qubits are recorded; the angles evaluated above are not carried into
    // the record.
    ops.emplace_back(kind, node->qubits);
  }
  return ops;
}

std::expected<std::unique_ptr<StateBackend>, Error> from_stabilizer_circuit(const QuantumDAG& circuit,
                                                                            std::string device) {
  auto gates = stabilizer_gate_records(circuit);
  if (!gates) return std::unexpected(std::move(gates.error()));
  // `from_ops` refusals, such as unknown gates or too many qubits, are returned unchanged to the
  // caller.
  auto tableau = StabilizerTableau::from_ops(circuit.n_qubits(), *gates);
  if (!tableau) return std::unexpected(std::move(tableau.error()));
  return std::make_unique<StabilizerBackend>(std::move(*tableau), std::move(device));
}

}  // namespace kq
