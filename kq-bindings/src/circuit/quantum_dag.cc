// Python class QuantumDAG: a circuit as a graph of operations.
#include "circuit/quantum_dag.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "bind/shot_dict.h"
#include "circuit/circuit_args.h"
#include "circuit/dag_gradient.h"
#include "circuit/dag_json.h"
#include "circuit/dag_simulation.h"
#include "circuit/dm_simulation.h"
#include "circuit/gate_records.h"
#include "circuit/single_precision_simulation.h"
#include "circuit/mps_simulation.h"
#include "kq/ir/circuit/gate_names.h"
#include "kq/ir/circuit/pauli_twirl.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/interchange/qasm/qasm_reader.h"
#include "kq/ir/interchange/qasm/qasm_writer.h"
#include "kq/ir/sv/circuit_unitary.h"
#include "kq/ir/sv/dynamic_run.h"
#include "kq/ir/sv/pauli_expectation.h"
#include "module_functions.h"
#include "state/state_simulation.h"

namespace kq::bind {
namespace {

using kq::QuantumDAG;
using Qubits = std::vector<std::uint64_t>;
using Params = std::vector<kq::ParamExpr>;
using Values = std::unordered_map<std::string, double>;

// The wire tables grow with both counts: a size no allocation can meet is a MemoryError
// (std::bad_alloc becomes one at the call boundary).
Result<QuantumDAG> make(std::uint64_t n_qubits, std::uint64_t n_cbits) {
  // Size refusals come first from check_circuit_tables, so its own error reaches Python unchanged,
  // and only a request that passes it reaches the constructor. A std::length_error escaping the
  // constructor becomes a MemoryError naming both counts, e.g. "circuit of 40 qubits and 3
  // classical bits is too large to build". Other exceptions are not caught here.
  if (auto fits = check_circuit_tables(n_qubits, n_cbits); !fits) return std::unexpected(fits.error());
  try {
    return QuantumDAG(n_qubits, n_cbits);
  } catch (const std::length_error&) {
    return memory_error(fmt::format("circuit of {} qubits and {} classical bits is too large to build", n_qubits,
                                    n_cbits));
  }
}

// ---- construction and editing ----

Result<void> add_gate(QuantumDAG& dag, LowerName gate_name, Qubits qubits, Params params) {
  // gate_name.text goes to the core parser together with the parameters. An unknown name or
  // unusable parameters return the core's error before the DAG is touched.
  auto op = kq::parse_add_gate_op(gate_name.text, params);
  if (!op) return core_error(std::move(op.error()));
  // Both checks finish before add_op, so a refused call leaves the DAG exactly as it was.
  // check_arity compares the operation with the length of the qubit list, so for instance a
  // two-qubit gate given a single index is refused here.
  if (auto fits = check_arity(*op, qubits.size()); !fits) return fits;
  // The operation and the qubit list are handed to the core as given; the list is not reordered in
  // the binding.
  dag.add_op(std::move(*op), qubits);
  return {};
}

// Uses the same parse and arity steps as add_gate; only the insertion differs, recording that the
// gate runs when classical bit cbit reads value. Neither cbit nor value is checked in the binding.
Result<void> add_gate_cond(QuantumDAG& dag, LowerName gate_name, Qubits qubits, Params params, std::uint64_t cbit,
                           std::uint64_t value) {
  auto op = kq::parse_add_gate_op(gate_name.text, params);
  if (!op) return core_error(std::move(op.error()));
  if (auto fits = check_arity(*op, qubits.size()); !fits) return fits;
  dag.add_gate_cond(std::move(*op), qubits, cbit, value);
  return {};
}

// unitary_argument already yields the binding's own error type, so its failure is forwarded with
// std::unexpected instead of core_error. The matrix is then wrapped as an opaque unitary operation
// and checked against the qubit list before the DAG changes.
Result<void> add_unitary(QuantumDAG& dag, Qubits qubits, MatrixArg matrix) {
  auto m = unitary_argument(matrix);
  if (!m) return std::unexpected(std::move(m.error()));
  kq::OpType op = kq::OpType::unitary(std::move(*m));
  if (auto fits = check_arity(op, qubits.size()); !fits) return fits;
  dag.add_op(std::move(op), qubits);
  return {};
}

// The binding does no validation here; qubit and cbit go straight to the core.
void add_measure(QuantumDAG& dag, std::uint64_t qubit, std::uint64_t cbit) { dag.add_measure(qubit, cbit); }

// The receiver is const, so bind leaves this DAG's parameters free and hands Python a new
// QuantumDAG. update_parameters below is the in-place form, and it is the one registered as
// mutating.
QuantumDAG bind_values(const QuantumDAG& dag, Values values) { return dag.bind(values); }

void update_parameters(QuantumDAG& dag, Values values) { dag.update_parameters(values); }

// ---- inspection ----

std::uint64_t depth(const QuantumDAG& dag) { return dag.depth(); }
std::uint64_t gate_count(const QuantumDAG& dag) { return dag.gate_count(); }
// op_name is a plain string, not a LowerName as add_gate takes, so it reaches the core exactly as
// typed.
std::uint64_t count_ops(const QuantumDAG& dag, std::string op_name) { return dag.count_ops(op_name); }
std::uint64_t n_qubits(const QuantumDAG& dag) { return dag.n_qubits(); }
std::uint64_t n_cbits(const QuantumDAG& dag) { return dag.n_cbits(); }
std::uint64_t n_parameters(const QuantumDAG& dag) { return dag.n_parameters(); }
std::vector<std::string> parameter_names(const QuantumDAG& dag) { return dag.parameter_names(); }
// pauli_twirl_gates below starts from this same record list, so twirled output and
// to_gate_records() describe the same gates.
std::vector<kq::NamedGate> to_gate_records(const QuantumDAG& dag) { return dag.to_gate_records(); }

// ---- interchange ----

Result<std::string> to_qasm3(const QuantumDAG& dag) { return from_core(kq::to_qasm3(dag)); }

// Registered as static, so Python calls it on the class rather than on an instance. from_core
// turns a core failure into the binding's error.
Result<QuantumDAG> from_qasm2(std::string qasm_str) { return from_core(kq::from_qasm2(qasm_str)); }

// Twirling works on the flat gate records rather than on the DAG, so the DAG itself is never
// modified. The seed is passed through to the twirl unchanged.
std::vector<kq::NamedGate> pauli_twirl_gates(const QuantumDAG& dag, std::uint64_t seed) {
  return kq::pauli_twirl_named_gates(dag.to_gate_records(), seed);
}

// ---- unitary, dynamic shots, Pauli batches ----

// The column-major entries leave without a copy, as a Fortran-order view.
Result<Owned> to_unitary(const QuantumDAG& dag) {
  // The error is checked before u is touched. Only then are the entries moved out, with dim passed
  // along to shape the array.
  auto u = from_core(kq::sv::unitary_matrix(dag));
  if (!u) return std::unexpected(std::move(u.error()));
  return hand_off_column_major(std::move(u->entries), u->dim);
}

// Unlike simulate_and_sample, which draws every shot from one final statevector, this hands shots
// and seed to the core's dynamic run. The resulting histogram is converted to a Python dict by
// shot_dict only after all shots are done.
Result<Owned> simulate_dynamic(const QuantumDAG& dag, std::uint64_t shots, std::uint64_t seed) {
  auto histogram = kq::sv::simulate_dynamic_shots(dag, shots, seed);
  if (!histogram) return core_error(std::move(histogram.error()));
  return shot_dict(*histogram);
}

// Each inner vector is one Pauli string of per-qubit byte codes. The whole batch moves into the
// core, and the returned doubles carry the expectation values.
Result<std::vector<double>> simulate_pauli_expval_batch(const QuantumDAG& dag,
                                                         std::vector<std::vector<std::uint8_t>> paulis) {
  return from_core(kq::sv::pauli_expectation_batch(dag, std::move(paulis)));
}

std::string dag_repr(const QuantumDAG& dag) {
  // The five counts come from the same accessors the inspection methods use, so repr always agrees
  // with n_qubits(), depth(), gate_count() and the rest.
  return fmt::format("QuantumDAG(n_qubits={}, n_cbits={}, depth={}, gates={}, params={})", dag.n_qubits(),
                     dag.n_cbits(), dag.depth(), dag.gate_count(), dag.n_parameters());
}

// Table is the class description that class_type reads: constructor, methods, repr and doc. Each
// method entry pairs a body with its Python signature text and docstring. Bodies from other files,
// such as the simulation, JSON and gradient helpers, sit in the same tuple as those defined here.
struct Table {
  // The constructor goes through make, so every Python-side QuantumDAG(n_qubits, n_cbits) gets the
  // table-size check and the MemoryError mapping.
  static constexpr auto constructor = ctor<&make>("(n_qubits, n_cbits)");
  // Five entries carry kMutating: add_gate, add_gate_cond, add_unitary, add_measure and
  // update_parameters, exactly the bodies in this file that take the DAG by non-const reference.
  // Three carry kStatic: from_qasm2, gpu_available and from_json. A body added here that edits the
  // DAG belongs with the first group, and one that builds a DAG without an instance belongs with
  // the second.
  static constexpr auto methods = std::tuple{
      method<&add_gate>("add_gate(gate_name, qubits, params)",
                        "Add a gate to the circuit.\n"
                        "Qubit indices are passed through unchanged to the core (LSB order); the host\n"
                        "package's backend converts bit order itself.",
                        kMutating),
      method<&add_gate_cond>("add_gate_cond(gate_name, qubits, params, cbit, value)",
                             "Add a gate that only executes when classical bit `cbit` equals\n"
                             "`value` (classical feed-forward, OpenQASM 3 `if` semantics).",
                             kMutating),
      method<&add_unitary>("add_unitary(qubits, matrix)", "Add an opaque unitary matrix gate directly to the DAG.",
                           kMutating),
      method<&add_measure>("add_measure(qubit, cbit)",
                           "Add measurement.\nQubit index is passed through directly (LSB convention).", kMutating),
      method<&depth>("depth()", "Get the circuit depth."),
      method<&gate_count>("gate_count()", "Get the gate count."),
      method<&count_ops>("count_ops(op_name)", "Count operations of a specific type."),
      method<&n_qubits>("n_qubits()", "Get the number of qubits."),
      method<&n_cbits>("n_cbits()", "Get the number of classical bits."),
      method<&n_parameters>("n_parameters()", "Get the number of free parameters."),
      method<&parameter_names>("parameter_names()", "Get parameter names."),
      method<&bind_values>("bind(values)", "Bind parameters to concrete values."),
      method<&update_parameters>("update_parameters(values)", "In-place update of parameters (fast path for QML).",
                                 kMutating),
      method<&to_qasm3>("to_qasm3()", "Export to OpenQASM 3.0 string."),
      method<&dag_to_json>("to_json()", "Serialize to JSON."),
      method<&to_unitary>("to_unitary()", "Export the full unitary matrix as a NumPy array."),
      method<&simulate_dag>("simulate()",
                            "Run the high-performance statevector simulation and return the final statevector\n"
                            "as a complex128 NumPy array (qubit q is bit q of the index).\n"
                            "With KQ_F32=1 the opt-in single-precision lane runs and a complex64 array is\n"
                            "returned; the default path stays double precision (complex128)."),
      method<&simulate_dag_f32>("simulate_f32()",
                                "Explicit single-precision simulation (complex64 output) regardless of KQ_F32."),
      method<&simulate_dm>("simulate_dm()",
                           "Run the density-matrix simulation and return the vectorised density matrix."),
      method<&simulate_pauli_expval_batch>("simulate_pauli_expval_batch(paulis)",
                                           "Batched Pauli expectation values for the statevector."),
      method<&sample_mps>("sample_mps(bond_dim, shots, seed)",
                          "Run the matrix-product-state simulation and return counts directly\n"
                          "(bit strings with qubit 0 last)."),
      method<&simulate_mps_pauli_expval>("simulate_mps_pauli_expval(bond_dim, pauli)",
                                         "Evolve into a matrix-product state and return <psi|P|psi> by boundary\n"
                                         "contraction; one code byte per qubit (0 I, 1 X, 2 Y, 3 Z). Returns (real, imag)."),
      method<&simulate_mps_pauli_expval_batch>("simulate_mps_pauli_expval_batch(bond_dim, paulis)",
                                               "Evolve once and contract every Pauli string of `paulis` against the same\n"
                                               "state, far cheaper than calling simulate_mps_pauli_expval in a loop.\n"
                                               "Returns a list of (real, imag) pairs parallel to the input."),
      method<&mps_norm_sq>("mps_norm_sq(bond_dim)",
                           "Diagnostic: evolve and report the squared norm by the same boundary contraction;\n"
                           "1 for a unitary evolution."),
      method<&evolve_mps>("evolve_mps(bond_dim)",
                          "Evolve the circuit into a matrix-product state and return it for reuse."),
      method<&simulate_dag_to_state>("simulate_to_state(method=\"statevector\", device=\"cpu\", bond_dim=64)",
                                     "Simulate the circuit and return a State handle.\n"
                                     "method is one of \"statevector\", \"density_matrix\", \"mps\" or "
                                     "\"stabilizer\"."),
      method<&from_qasm2>("from_qasm2(qasm_str)",
                          "Parse an OpenQASM 2.0 string into a QuantumDAG.\n"
                          "Native parser (no regular expressions, no Python code); operand k of n qubits becomes "
                          "qubit n - 1 - k.",
                          kStatic),
      method<&to_gate_records>("to_gate_records()",
                               "Export all gate nodes as a list of (name, qubits, params) tuples.\n"
                               "Qubit indices are as stored (LSB order), matching the host circuit's own layout.\n"
                               "Barrier nodes are skipped. Used for fast conversion into the host circuit class."),
      method<&pauli_twirl_gates>("pauli_twirl_gates(seed)",
                                 "Apply Pauli twirling to 2Q gates and return twirled (name, qubits, params) list.\n"
                                 "All gate data stays in native code \xe2\x80\x94 no Python-side tuple allocation for "
                                 "100K+ gates."),
      method<&dag_from_json>("from_json(json)", "Deserialize from JSON.", kStatic),
      method<&dag_adjoint_grad>("adjoint_grad(observable, param_values)",
                                "Adjoint differentiation: the gradient of the expectation value of `observable`\n"
                                "with respect to every circuit parameter, in one forward and one backward pass\n"
                                "(cost of order M\xc2\xb7" "2^n whatever the number of parameters).\n"
                                "observable: list of (per-qubit Pauli codes, coef_re, coef_im);\n"
                                "param_values: dict from parameter name to value.\n"
                                "Returns a dict from parameter name to gradient."),
      method<&simulate_dag_and_sample>("simulate_and_sample(shots, seed)",
                                       "Simulate and sample bit strings without returning the statevector.\n"
                                       "Returns a dict from bit string (qubit 0 last) to count."),
      method<&simulate_dynamic>("simulate_dynamic(shots, seed)",
                                "Dynamic-circuit simulation: per-shot trajectory replay with collapse at every\n"
                                "measurement and classical feed-forward of conditioned operations.\n"
                                "Returns a dict from bit string to count over all qubits, in the same\n"
                                "orientation as simulate_and_sample."),
      method<&simulate_dag_msb>("simulate_msb()",
                                "Simulate and apply the endianness transpose before returning: the statevector\n"
                                "with qubit 0 leftmost (most significant bit of the index)."),
      method<&simulate_dag_on>("simulate_on(device)",
                               "Simulate on the device \"cpu\" or \"gpu\"; the statevector has the same order as\n"
                               "from simulate(). Raises RuntimeError when the GPU is unavailable."),
      method<&gpu_available>("gpu_available()", "Check if GPU simulation is available at runtime.", kStatic),
      method<&simulate_dm_noisy>(
          "simulate_dm_noisy(noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)",
          "Density-matrix simulation under Kraus noise; returns the vectorised density matrix.\n"
          "noise_ops: list of (qubit, kraus_flat); kraus_flat lists the 2x2 Kraus matrices one after\n"
          "the other, each row-major with the real part before the imaginary part of every entry\n"
          "(re00, im00, re01, im01, re10, im10, re11, im11). noise_2q_ops: list of kraus_flat with\n"
          "4x4 matrices (32 floats each), applied after every two-qubit gate, after the fused gate\n"
          "and one-qubit noise.\n"
          "placement: None or \"touch\" (default, see placement_per_touch) applies each one-qubit\n"
          "channel after every instruction touching its qubit; \"gate\" applies one-qubit channels\n"
          "only after one-qubit gates, as in the widely used per-gate noise-model convention.\n"
          "noise_2q_targets: an entry of None, or a missing or short list, fires on every two-qubit\n"
          "gate; a pair (q0, q1) fires only on an instruction emitted in exactly that qubit order."),
      method<&simulate_dm_noisy_state>(
          "simulate_dm_noisy_state(noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)",
          "Noisy density-matrix simulation returning (State, rho).\n"
          "The density-matrix data moves into the returned State handle without a copy, saving the\n"
          "round trip through simulate_dm_noisy and State.from_dm. rho is the public row-major\n"
          "matrix (qubit 0 first, the convention of metadata[\"density_matrix\"]) built by one\n"
          "gather, replacing the _reverse_qubits_dm round trip.\n"
          "Accepts the same noise_2q_targets list as simulate_dm_noisy."),
      method<&simulate_dm_noisy_state_view>(
          "simulate_dm_noisy_state_view(noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)",
          "Noisy density-matrix simulation returning (State, rho) over one shared buffer.\n"
          "The result is permuted in place into the public row-major layout (qubit 0 first) and\n"
          "adopted by the State (from_data_public); rho is a read-only (2^n, 2^n) view of that same\n"
          "buffer, so the State and metadata[\"density_matrix\"] share one 4^n buffer.\n"
          "Accepts the same noise_2q_targets list as simulate_dm_noisy."),
  };
  static constexpr auto repr = &dag_repr;
  static constexpr const char* doc = "Python wrapper around the core QuantumDAG.";
};

}  // namespace

// The Python type comes from class_type, which joins QuantumDagClass's name and family with this
// file's Table.
PyTypeObject* QuantumDagClass::type() { return class_type<QuantumDagClass, Table>(); }

}  // namespace kq::bind
