// Python class State: a finished simulation and the queries it answers.
#include "state/state.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "bind/numpy.h"
#include "bind/shot_dict.h"
#include "kq/ir/backends/density_matrix_backend.h"
#include "kq/ir/backends/mps_backend.h"
#include "kq/ir/backends/stabilizer_backend.h"
#include "kq/ir/backends/statevector_backend.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "circuit/quantum_dag.h"
#include "kq/ir/circuit/message_text.h"
#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/dm/public_layout.h"
#include "state/state_shape.h"

namespace kq::bind {
namespace {

using kq::StateHandle;
using cd = std::complex<double>;
using Observable = std::vector<kq::PauliTerm>;
using Wires = std::vector<std::uint64_t>;
using Values = std::unordered_map<std::string, double>;
using ComplexArray = ArrayArg<cd, 1>;

// Every query goes through the handle's backend pointer, which is dereferenced without a test, so
// each StateHandle given to these bodies must hold a back end.
const kq::StateBackend& backend(const StateHandle& s) { return *s.backend; }

// The elements of a 1-D complex128 array in memory order; TypeError when it is neither C-
// nor Fortran-contiguous.
Result<std::span<const cd>> contiguous_elements(const ComplexArray& a) {
  // Checked before span(), so input that is not contiguous gets this TypeError text rather than
  // the error span() would give.
  if (!a.contiguous()) return type_error("The given array is not contiguous");
  return a.span();
}

// ---- queries ----

Result<double> expectation(const StateHandle& s, Observable observable) {
  // expectation and variance both hand the observable to whichever back end the state holds; the
  // back end's refusal becomes the Python error that from_core picks.
  return from_core(backend(s).expectation(observable));
}

Result<double> variance(const StateHandle& s, Observable observable) {
  return from_core(backend(s).variance(observable));
}

Result<Owned> sample(const StateHandle& s, std::uint64_t shots, std::optional<std::uint64_t> seed) {
  // Without a seed the stream is 42, the same as the signature's default, so two unseeded calls on
  // one state draw the same shots.
  const std::uint64_t stream = seed.value_or(42);
  // A statevector's outcomes come as ascending indices: their dict is built without a
  // string histogram in between.
  if (const auto* sv = backend(s).as_any().as<kq::StatevectorBackend>()) {
    auto counts = sv->sample_outcomes(shots, stream);
    if (!counts) return core_error(std::move(counts.error()));
    return shot_dict(*counts);
  }
  auto histogram = backend(s).sample(shots, stream);
  if (!histogram) return core_error(std::move(histogram.error()));
  // The back ends write their histogram strings in different bit orders, so shot_dict is told
  // where qubit 0 is: first for the stabilizer back end, last for every other back end that
  // reaches this line.
  const bool tableau = backend(s).as_any().as<kq::StabilizerBackend>() != nullptr;
  return shot_dict(*histogram, tableau ? QubitZero::First : QubitZero::Last);
}

Result<std::unordered_map<std::string, double>> grad(const StateHandle& s, Observable observable,
                                                    const kq::QuantumDAG& dag, Values param_values) {
  // The gradients are paired by index with dag.parameter_names(), using only the shorter of the
  // two lengths. For example, with 3 names and 2 gradients the third name gets no entry.
  auto gradients = backend(s).grad(observable, dag, param_values);
  if (!gradients) return core_error(std::move(gradients.error()));
  const std::vector<std::string> names = dag.parameter_names();
  std::unordered_map<std::string, double> out;
  const std::size_t n = std::min(names.size(), gradients->size());
  // If a name appears twice, the later gradient overwrites the earlier one.
  for (std::size_t i = 0; i < n; ++i) out.insert_or_assign(names[i], (*gradients)[i]);
  return out;
}

Result<double> entropy(const StateHandle& s) { return from_core(backend(s).entropy()); }
Result<double> purity(const StateHandle& s) { return from_core(backend(s).purity()); }

Result<double> fidelity(const StateHandle& s, const StateHandle& other) {
  // The other state's back end is passed as the generic back end; whether two different methods
  // can be compared is for the back end to decide.
  return from_core(backend(s).fidelity(backend(other)));
}

Result<Owned> qfim(const StateHandle& s, const kq::QuantumDAG& dag, Values param_values) {
  auto rows = backend(s).qfim(dag, param_values);
  if (!rows) return core_error(std::move(rows.error()));
  // rows_to_array packs the row list into one 2-D array. A ragged row goes to kq::stopf with its
  // row index, its length and the expected length, not back to Python as a user error.
  auto array = rows_to_array(*rows);
  if (!array) {
    kq::stopf("qfim row {} has {} entries, expected {}", array.error().row, array.error().length,
              array.error().expected);
  }
  return Owned{*array};
}

Result<Array<cd>> numpy(const StateHandle& s) {
  // The back end's to_vec, moved into a 1-D complex array; a refusal becomes the mapped Python
  // error.
  auto v = backend(s).to_vec();
  if (!v) return core_error(std::move(v.error()));
  return Array<cd>{std::move(*v)};
}

Result<Array<double>> probabilities(const StateHandle& s) {
  auto p = backend(s).probabilities();
  if (!p) return core_error(std::move(p.error()));
  return Array<double>{std::move(*p)};
}

// Keys in a fixed order, so the report is built by hand rather than from a map.
Result<Owned> truncation_report(const StateHandle& s) {
  // There are three outcomes: an error, an empty optional, which gives None, or the four
  // statistics.
  auto report = kq::truncation_report(s);
  if (!report) return core_error(std::move(report.error()));
  if (!*report) return Owned{Py_NewRef(Py_None)};
  const kq::TruncationStats& t = **report;
  // All four values are created before any insert, and each of them may be null.
  PyObject* dict = made(PyDict_New());
  const std::tuple<const char*, PyObject*> entries[] = {
      {"discarded_weight", PyFloat_FromDouble(t.discarded_weight)},
      {"max_discarded_weight", PyFloat_FromDouble(t.max_discarded_weight)},
      {"truncation_events", PyLong_FromUnsignedLongLong(t.truncation_events)},
      {"fidelity_lower_bound", PyFloat_FromDouble(t.fidelity_lower_bound)},
  };
  bool ok = true;
  for (const auto& [key, value] : entries) {
    // ok short-circuits: after the first null value or failed insert no further items are set,
    // though the loop still runs to its end.
    ok = ok && value && PyDict_SetItemString(dict, key, value) == 0;
  }
  // PyDict_SetItemString takes its own reference, so the reference each value was created with is
  // dropped here, whether or not it was inserted; Py_XDECREF skips the null ones.
  for (const auto& entry : entries) Py_XDECREF(std::get<1>(entry));
  // The half-built dict is released, and api_call_failed runs with the Python error still set.
  if (!ok) {
    Py_DECREF(dict);
    api_call_failed();
  }
  return Owned{dict};
}

Result<StateHandle> partial_trace(const StateHandle& s, Wires keep_qubits) {
  // backend(s) is a const reference, so s is left unchanged, and the reduced state becomes a new
  // handle whose second member is std::nullopt.
  auto reduced = backend(s).partial_trace(keep_qubits);
  if (!reduced) return core_error(std::move(reduced.error()));
  return StateHandle{std::move(*reduced), std::nullopt};
}

Result<double> mutual_info(const StateHandle& s, Wires wires_a, Wires wires_b) {
  return from_core(backend(s).mutual_info(wires_a, wires_b));
}

// ---- makers ----

Result<StateHandle> from_numpy(ComplexArray data, std::uint64_t n_qubits) {
  auto elems = contiguous_elements(data);
  if (!elems) return std::unexpected(std::move(elems.error()));
  // The test n_qubits >= 64 comes first, so the shift by n_qubits is never evaluated with a count
  // too large for a 64-bit value. For example, n_qubits 3 needs exactly 8 elements, and 7 or 9
  // give the ValueError.
  if (n_qubits >= 64 || elems->size() != (std::uint64_t{1} << n_qubits)) {
    return value_error(fmt::format("array length {} doesn't match 2^{} = {}", elems->size(), n_qubits,
                                   kq::power_of_two_text(n_qubits)));
  }
  // The state vector is built from the element range, and the handle is created with device "cpu".
  kq::sv::StateVector amps(elems->begin(), elems->end());
  return StateHandle{kq::from_statevector(std::move(amps), n_qubits, "cpu"), std::nullopt};
}

Result<StateHandle> from_dm(ComplexArray rho, std::uint64_t n_qubits) {
  auto elems = contiguous_elements(rho);
  if (!elems) return std::unexpected(std::move(elems.error()));
  // The limit of 32 keeps 2 * n_qubits below 64 for the shift. For example, n_qubits 2 needs 16
  // elements, a flattened 4 x 4 matrix.
  if (n_qubits >= 32 || elems->size() != (std::uint64_t{1} << (2 * n_qubits))) {
    return value_error(fmt::format("array length {} doesn't match 2^{} * 2^{} = {}", elems->size(), n_qubits,
                                   n_qubits, kq::power_of_two_text(2 * static_cast<kq::PowerExponent>(n_qubits))));
  }
  kq::DensityMatrixState state;
  state.n_qubits = n_qubits;
  // The row-major elements pass through engine_from_row_major to become the state's data, with
  // n_qubits set next to them.
  state.data = kq::dm::engine_from_row_major(*elems, static_cast<unsigned>(n_qubits));
  return StateHandle{kq::from_density_matrix(std::move(state), "cpu"), std::nullopt};
}

// ---- attributes ----

std::uint64_t n_qubits(const StateHandle& s) { return backend(s).n_qubits(); }
std::string method_text(const StateHandle& s) { return std::string(backend(s).method()); }
std::string device_text(const StateHandle& s) { return std::string(backend(s).device()); }
// The method text decides the shape: "density_matrix" gives the square (2^n, 2^n), and any other
// method gives (2^n,).
Owned shape(const StateHandle& s) {
  return shape_tuple(backend(s).n_qubits(), backend(s).method() == "density_matrix");
}

// For example, State(n_qubits=2, method='density_matrix', device='cpu').
std::string state_repr(const StateHandle& s) {
  return fmt::format("State(n_qubits={}, method='{}', device='{}')", backend(s).n_qubits(), backend(s).method(),
                     backend(s).device());
}

// There is no constructor row: States come from the static from_numpy and from_dm, from
// partial_trace, or from other classes.
struct Table {
  static constexpr auto methods = std::tuple{
      method<&expectation>("expectation(observable)", ""),
      method<&variance>("variance(observable)", ""),
      method<&sample>("sample(shots, seed=42)", ""),
      method<&grad>("grad(observable, dag, param_values)", ""),
      method<&entropy>("entropy()", ""),
      method<&purity>("purity()", ""),
      method<&fidelity>("fidelity(other)", ""),
      method<&qfim>("qfim(dag, param_values)", ""),
      method<&numpy>("numpy()", ""),
      method<&probabilities>("probabilities()", ""),
      method<&truncation_report>(
          "truncation_report()",
          "Truncation telemetry of a matrix-product state; None for the exact methods.\n"
          "Keys: discarded_weight (sum of the weights discarded by all two-qubit update steps,\n"
          "0.0 when exact), max_discarded_weight (the largest single discard), truncation_events\n"
          "(the number of steps that discarded non-negligible weight) and fidelity_lower_bound\n"
          "(cos^2 of the summed angles asin(sqrt(w)) of the discards, clamped to [0, 1]: a true\n"
          "lower bound of the fidelity to the exact state). A state holding NaN or infinite\n"
          "values (a NaN or infinite gate angle) is refused as its read-outs refuse it."),
      method<&partial_trace>("partial_trace(keep_qubits)", ""),
      method<&mutual_info>("mutual_info(wires_a, wires_b)", ""),
      method<&from_numpy>("from_numpy(data, n_qubits)", "", kStatic),
      method<&from_dm>("from_dm(rho, n_qubits)",
                       "Build a density-matrix State from an explicit rho: the row-major flattening\n"
                       "(complex128, length 2^(2n)) of the density matrix in the little-endian basis\n"
                       "(qubit q at bit position q), the layout numpy() returns for the method\n"
                       "\"density_matrix\". Serves noisy runs, where rho exists only after the simulation.",
                       kStatic),
  };
  // Each read calls the back end again; nothing is cached on the handle.
  static constexpr auto getters = std::tuple{
      getter<&n_qubits>("n_qubits"),
      getter<&method_text>("method"),
      getter<&device_text>("device"),
      getter<&shape>("shape"),
  };
  static constexpr auto repr = &state_repr;
  static constexpr const char* doc = nullptr;
};

}  // namespace

// Builds 2^n as a Python int by shifting 1 left by n, so n of 64 or more still gives an exact
// value. For example, n 3 gives (8,), or (8, 8) when square; PyTuple_Pack takes its own
// references, so the Refs release the temporaries afterwards.
Owned shape_tuple(std::uint64_t n, bool square) {
  const Ref one(made(PyLong_FromLong(1)));
  const Ref bits(made(PyLong_FromUnsignedLongLong(n)));
  const Ref d(made(PyNumber_Lshift(one.get(), bits.get())));
  if (square) return Owned{made(PyTuple_Pack(2, d.get(), d.get()))};
  return Owned{made(PyTuple_Pack(1, d.get()))};
}

// The type object of State, built by class_type from Table.
PyTypeObject* StateClass::type() { return class_type<StateClass, Table>(); }

}  // namespace kq::bind
