#pragma once
// A flat, append-only gate list: names, one shared array of qubits and one of numeric
// parameters with a 32-bit end offset per gate into each, and opaque matrices by gate
// index. Names are interpreted only when the list becomes a QuantumDAG.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/named_gate.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {

/// Largest number of qubit (or parameter) entries one list holds: offsets are 32-bit.
inline constexpr std::uint64_t kMaxGateListEntries = 0xFFFFFFFFu;

/// One gate of a list, viewed in place.
struct GateView {
  std::string_view name;
  std::span<const std::uint64_t> qubits;
  std::span<const double> params;
};

class GateSequence {
 public:
  GateSequence(std::uint64_t n_qubits, std::uint64_t n_cbits) : n_qubits_(n_qubits), n_cbits_(n_cbits) {}
  /// An empty list with room for `gates` names, 2 * gates qubits and `gates` parameters.
  static GateSequence with_capacity(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t gates);

  /// Appends one gate, name stored unchanged and nothing validated. Fails, changing
  /// nothing, when the qubit or parameter entries would pass kMaxGateListEntries.
  std::expected<void, Error> add_gate(std::string_view name, std::span<const std::uint64_t> qubits,
                                      std::span<const double> params);
  /// Appends every record in order; fails, changing nothing, as add_gate would.
  std::expected<void, Error> extend(std::span<const NamedGate> records);
  /// Appends a gate "UNITARY" on `qubits` and stores `m` under its index.
  std::expected<void, Error> add_unitary(std::span<const std::uint64_t> qubits, Matrix m);

  std::uint64_t gate_count() const { return names_.size(); }
  std::uint64_t n_qubits() const { return n_qubits_; }
  std::uint64_t n_cbits() const { return n_cbits_; }

  /// Gate `i`. Precondition: i < gate_count().
  GateView gate(std::uint64_t i) const;
  /// The gate at `cursor` and advances it, or none at the end.
  std::optional<GateView> next_gate(std::uint64_t& cursor) const;

  /// One record per gate with its stored name, qubits and parameters (matrices not exported).
  std::vector<NamedGate> to_gate_records() const;
  /// A new circuit with one operation per gate (names matched case-insensitively; unknown
  /// names become Custom operations). A gate whose qubit count does not fit its kind is
  /// refused with arity_error's text; any other refusal of QuantumDAG::add_op stops the call.
  std::expected<QuantumDAG, Error> to_dag() const;

  /// Whether room for `gates` gates (a name, two qubits, one parameter and two end offsets
  /// each) can even be asked for; beyond that a reservation would overflow or fail with
  /// std::length_error instead of reporting exhausted memory.
  static bool reservable(std::uint64_t gates);

  /// Quantum-volume circuit: per layer l and pair i, RY, RY, CNOT, RY, RY on
  /// q = perms[l*n + 2i], r = perms[l*n + 2i + 1] with angles[4*(l*h + i) ..]. Stops the call
  /// when perms or angles are too short (see qv_circuit_refusal).
  static GateSequence from_qv_circuit(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t depth,
                                      std::span<const std::uint64_t> perms, std::span<const double> angles);
  /// Why from_qv_circuit cannot build a circuit of `depth` layers on `n_qubits` qubits from
  /// `n_perms` permutation entries and `n_angles` angles, or none: too few entries of
  /// either (checked in that order), or more qubit entries than a list holds. Every count
  /// is computed without overflow; an empty circuit (depth 0 or fewer than two qubits) is
  /// never refused.
  static std::optional<std::string> qv_circuit_refusal(std::uint64_t n_qubits, std::uint64_t depth,
                                                       std::uint64_t n_perms, std::uint64_t n_angles);
  /// The gate count of that circuit, five per qubit pair and layer. Precondition: no refusal.
  static std::uint64_t qv_gate_count(std::uint64_t n_qubits, std::uint64_t depth) {
    return depth * (n_qubits / 2) * 5;
  }

  /// Raw storage.
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::uint64_t>& qubits() const { return qubits_; }
  const std::vector<std::uint32_t>& qubit_ends() const { return qubit_ends_; }
  const std::vector<double>& params() const { return params_; }
  const std::vector<std::uint32_t>& param_ends() const { return param_ends_; }
  const std::unordered_map<std::uint64_t, Matrix>& matrices() const { return matrices_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::uint64_t> qubits_;
  std::vector<std::uint32_t> qubit_ends_;
  std::vector<double> params_;
  std::vector<std::uint32_t> param_ends_;
  std::unordered_map<std::uint64_t, Matrix> matrices_;
  std::uint64_t n_qubits_ = 0;
  std::uint64_t n_cbits_ = 0;
};

/// The end offset after appending `added` entries to `current`, or none past the limit.
std::optional<std::uint32_t> gate_list_end(std::uint64_t current, std::uint64_t added);

}  // namespace kq
