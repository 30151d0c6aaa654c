// Python class GateSequence: a circuit as a flat gate list.
#include "circuit/gate_sequence.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "circuit/circuit_args.h"
#include "circuit/gate_records.h"
#include "circuit/quantum_dag.h"
#include "kq/ir/base/building_note.h"
#include "kq/ir/circuit/gate_sequence.h"
#include "kq/ir/circuit/pauli_twirl.h"

namespace kq::bind {
namespace {

using kq::GateSequence;
using Qubits = std::vector<std::uint64_t>;

// The counts reach the core unchecked here; to_dag checks the table sizes later.
GateSequence make(std::uint64_t n_qubits, std::uint64_t n_cbits) { return GateSequence(n_qubits, n_cbits); }

// The single MemoryError for every sequence whose gate count cannot be reserved; the count in the
// message is the bound the builder was given.
std::unexpected<Error> too_many_gates(std::uint64_t gates) {
  return memory_error(fmt::format("a gate sequence of up to {} gates is too large to build", gates));
}

// Runs a builder that reserves; a refused reservation is a MemoryError (std::bad_alloc
// becomes one at the call boundary).
template <class F>
Result<GateSequence> reserving(std::uint64_t gates, F&& build) {
  // The note stays alive for the whole build and describes the sequence being built.
  const kq::BuildingNote note("a gate sequence of up to {} gates", gates);
  try {
    return build();
  } catch (const std::length_error&) {
    // A std::length_error from a reservation beyond what the container allows becomes the same
    // MemoryError; other exceptions leave this function.
    return too_many_gates(gates);
  }
}

Result<GateSequence> with_capacity(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t expected_gates) {
  // A count the core cannot reserve is refused before the builder runs, so nothing is allocated
  // for it.
  if (!GateSequence::reservable(expected_gates)) return too_many_gates(expected_gates);
  return reserving(expected_gates, [&] { return GateSequence::with_capacity(n_qubits, n_cbits, expected_gates); });
}

Result<GateSequence> from_qv_circuit(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t depth,
                                     std::vector<std::uint64_t> perms, std::vector<double> angles) {
  // Every length is checked before anything is reserved or read.
  if (auto refusal = GateSequence::qv_circuit_refusal(n_qubits, depth, perms.size(), angles.size())) {
    return value_error(std::move(*refusal));
  }
  // The gate count depends only on width and depth, so it is known and checked before perms and
  // angles are read.
  const std::uint64_t gates = GateSequence::qv_gate_count(n_qubits, depth);
  if (!GateSequence::reservable(gates)) return too_many_gates(gates);
  // perms and angles are captured by reference and stay in this frame for the whole build.
  return reserving(gates, [&] { return GateSequence::from_qv_circuit(n_qubits, n_cbits, depth, perms, angles); });
}

// ---- appending ----

Result<void> add_gate(GateSequence& s, UpperName name, Qubits qubits, std::vector<double> params) {
  // The name arrives already upper-cased with Python's str.upper, so "cx" and "CX" reach the core
  // as the same gate.
  return from_core(s.add_gate(name.text, qubits, params));
}

Result<void> add_unitary(GateSequence& s, Qubits qubits, MatrixArg matrix) {
  // The matrix is checked and read before the sequence is touched, so a refused matrix leaves the
  // sequence unchanged.
  auto m = unitary_argument(matrix);
  if (!m) return std::unexpected(std::move(m.error()));
  return from_core(s.add_unitary(qubits, std::move(*m)));
}

Result<void> extend(GateSequence& s, std::vector<kq::NamedGate> records) { return from_core(s.extend(records)); }

// ---- reading ----

std::uint64_t gate_count(const GateSequence& s) { return s.gate_count(); }
std::uint64_t n_qubits(const GateSequence& s) { return s.n_qubits(); }
std::uint64_t n_cbits(const GateSequence& s) { return s.n_cbits(); }
std::vector<kq::NamedGate> to_gate_records(const GateSequence& s) { return s.to_gate_records(); }
Result<kq::QuantumDAG> to_dag(const GateSequence& s) {
  // The circuit's table sizes are checked before conversion, so an oversized circuit raises
  // MemoryError before any DAG memory is allocated.
  if (auto fits = check_circuit_tables(s.n_qubits(), s.n_cbits()); !fits) return std::unexpected(fits.error());
  return from_core(s.to_dag());
}

Result<GateSequence> pauli_twirl(const GateSequence& s, std::uint64_t seed) {
  // A frame adds at most four Paulis to a gate.
  const std::uint64_t bound = s.gate_count() > UINT64_MAX / 5 ? UINT64_MAX : 5 * s.gate_count();
  // The bound feeds only the note and the error message; the twirl's core failures become Python
  // errors through from_core.
  return reserving(bound, [&]() -> Result<GateSequence> { return from_core(kq::pauli_twirl_sequence(s, seed)); });
}

std::string sequence_repr(const GateSequence& s) {
  return fmt::format("GateSequence(n_qubits={}, n_gates={})", s.n_qubits(), s.gate_count());
}
// Python's len() matches gate_count().
std::size_t sequence_length(const GateSequence& s) { return s.gate_count(); }

// Binding table read by class_type: the constructor, each method's signature and doc with its
// flags (kStatic for builders that return a new sequence, kMutating for methods that change this
// one), repr, length and the class doc.
struct Table {
  static constexpr auto constructor = ctor<&make>("(n_qubits, n_cbits)");
  static constexpr auto methods = std::tuple{
      method<&with_capacity>("with_capacity(n_qubits, n_cbits, expected_gates)",
                             "Pre-allocate for expected gate count (avoids reallocating the gate lists).", kStatic),
      method<&from_qv_circuit>(
          "from_qv_circuit(n_qubits, n_cbits, depth, perms, angles)",
          "Build a Quantum Volume circuit entirely in native code, with no per-gate Python crossing.\n"
          "Python passes NumPy arrays for the permutations (uint64) and the angles (float64).\n"
          "For QV-100 at depth 100 one call replaces 25,000 add_gate() crossings.",
          kStatic),
      method<&add_gate>("add_gate(name, qubits, params)",
                        "Add a single gate.  Gate name is case-insensitive (uppercased).", kMutating),
      method<&add_unitary>("add_unitary(qubits, matrix)",
                           "Add an opaque unitary matrix gate.\n"
                           "The matrix is stored as-is, without decomposition, and becomes a Unitary operation\n"
                           "when the list is converted with to_dag().",
                           kMutating),
      method<&extend>("extend(records)",
                      "Batch-extend from a list of (name, qubits, params) tuples.\n"
                      "Each tuple: (str, list[int], list[float]).",
                      kMutating),
      method<&gate_count>("gate_count()", "Number of gates (alias)."),
      method<&n_qubits>("n_qubits()", "Number of qubits."),
      method<&n_cbits>("n_cbits()", "Number of classical bits."),
      method<&to_gate_records>("to_gate_records()", "Export as Python-compatible list of (name, qubits, params) tuples."),
      method<&to_dag>("to_dag()", "Convert to a QuantumDAG for compilation."),
      method<&pauli_twirl>("pauli_twirl(seed)",
                           "Pauli-twirl this gate sequence.\n"
                           "All work stays in native code, with no Python heap use.\n"
                           "Returns a new GateSequence with Pauli sandwiches around CX/CZ gates."),
  };
  static constexpr auto repr = &sequence_repr;
  static constexpr auto length = &sequence_length;
  static constexpr const char* doc =
      "Python wrapper around the core GateSequence: a lightweight flat-array gate store with zero\n"
      "per-gate Python heap overhead. For memory benchmarks this matters because the core's arrays\n"
      "are invisible to Python's tracemalloc.";
};

}  // namespace

// The Python type is built from Table through class_type.
PyTypeObject* GateSequenceClass::type() { return class_type<GateSequenceClass, Table>(); }

}  // namespace kq::bind
