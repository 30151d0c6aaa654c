// The six module functions of _kq_core.
#include "module_functions.h"

#include <complex>
#include <cstdint>
#include <tuple>
#include <vector>

#include "bind/class_type.h"
#include "bind/numpy.h"
#include "circuit/gate_records.h"
#include "circuit/host_gates.h"
#include "kq/ir/base/process_memory.h"
#include "kq/ir/circuit/named_gate.h"
#include "kq/ir/circuit/pauli_twirl.h"
#include "kq/ir/sv/pauli_expectation.h"

namespace kq::bind {

// Always false, because no GPU back end is built in. QuantumDAG binds this same body as a static
// method, so the module function and the class method cannot disagree.
bool gpu_available() { return false; }

// Returns fixed text whatever the state of the machine, which matches gpu_available always
// returning false.
std::string gpu_diagnose() { return "GPU feature not compiled"; }

namespace {

// A plain wrapper so that the table can bind an ordinary function; the value comes straight from
// the core's kq::rss_bytes.
std::uint64_t rss_bytes() { return kq::rss_bytes(); }

// Reads the 1-D complex array first. A view that fails is returned unchanged before the core runs;
// a refusal from the core is mapped through from_core.
Result<double> hamiltonian_expval_fn(ArrayArg<std::complex<double>, 1> sv, std::vector<kq::PauliTerm> terms) {
  auto amplitudes = sv.span();
  if (!amplitudes) return std::unexpected(std::move(amplitudes.error()));
  return from_core(kq::sv::hamiltonian_expval(*amplitudes, terms));
}

// The Python list has already been converted into core records, so the core twirls that copy and
// the caller's list is never touched. The seed goes through as given.
std::vector<kq::NamedQubitGate> pauli_twirl(std::vector<kq::NamedQubitGate> gates, std::uint64_t seed) {
  return kq::pauli_twirl_qubit_gates(gates, seed);
}

// Takes any object and lets read_host_gates pull the gate records out of it. An extraction error
// is returned before any twirling happens; otherwise the twirled named gates go back to Python as
// a list.
Result<std::vector<kq::NamedGate>> pauli_twirl_circuit(Any circuit, std::uint64_t seed) {
  auto records = read_host_gates(circuit.obj);
  if (!records) return std::unexpected(std::move(records.error()));
  return kq::pauli_twirl_named_gates(*records, seed);
}

// module.cc finds these rows by name through module_function, so each function_row name in
// kExports must equal the name at the start of one signature here.
struct Table {
  static constexpr auto methods = std::tuple{
      method<&pauli_twirl>("pauli_twirl(gates, seed)",
                           "Apply Pauli twirling to a list of (gate_name, qubits) tuples.\n"
                           "Only wraps CX/CNOT/CZ gates in random Pauli sandwiches.\n"
                           "Returns a new gate list — does not mutate the input."),
      method<&pauli_twirl_circuit>(
          "pauli_twirl_circuit(circuit, seed)",
          "Apply Pauli twirling directly to a host circuit, extracting its gate data in the core.\n"
          "Avoids Python-side tuple allocation by reading the GateRecord attributes directly.\n"
          "Returns a list of (name, qubits, params) ready for building a host circuit."),
      method<&gpu_available>("gpu_available()", "Module-level GPU availability check."),
      method<&gpu_diagnose>("gpu_diagnose()", "Return why GPU initialisation failed, or \"ok\"."),
      method<&hamiltonian_expval_fn>(
          "hamiltonian_expval(sv, terms)",
          "Compute weighted Pauli expectation value on an existing statevector.\n\n"
          "Takes a little-endian statevector and a list of (paulis_u8, coef_re, coef_im)\n"
          "terms, and returns the real part of sum_k coef_k * <sv|P_k|sv>.\n\n"
          "Pauli encoding per qubit: 0=I, 1=X, 2=Y, 3=Z.\n"
          "The qubit ordering in each Pauli list is q0-first (paulis[q] = qubit q,\n"
          "and qubit q lives at bit position q of the statevector index)."),
      method<&rss_bytes>("rss_bytes()", "Resident set size of the current process in bytes (0 if unavailable)."),
  };
};

}  // namespace

// Linear search through the definitions that method_defs builds, ending at the entry whose ml_name
// is null. For example, "rss_bytes" finds the last row. A name that Table does not have gives
// nullptr, and add_function in module.cc then raises SystemError.
PyMethodDef* module_function(std::string_view name) {
  PyMethodDef* defs = method_defs<ModuleFunctions, Table>();
  for (PyMethodDef* d = defs; d->ml_name; ++d) {
    if (name == d->ml_name) return d;
  }
  return nullptr;
}

}  // namespace kq::bind
