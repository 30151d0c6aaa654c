/*
 * Builds the hidden `_testing` namespace of test-only entry points. It holds echo functions that
 * round-trip each argument and result conversion, triggers for the binding layer's error kinds,
 * buffer and array producers, a tiny Cell class, and thin wrappers over the compile and
 * state-shape bodies. method_defs turns Functions and ToolchainFunctions into method tables, and
 * namespace_of wraps each table in a fresh module object. add_testing_hooks builds both namespaces
 * and the Cell type and nests the toolchain one under hooks. Only its last step writes to the real
 * module, so a failure part-way leaves that module unchanged.
 */
#include "testing_hooks.h"

#include <complex>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bench_hooks.h"
#include "bind/class_type.h"
#include "bind/numpy.h"
#include "circuit/gate_records.h"
#include "circuit/host_gates.h"
#include "circuit/quantum_dag.h"
#include "kq/compiler/compile_pipeline.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "state/state_shape.h"
#include "toolchain/compiler.h"

namespace kq::bind {

/// A tiny class for exercising borrows, getters, slots and class-typed arguments.
struct CellCore {
  // The only state of a cell: get, the value getter, plus, sum, repr and len all read this one
  // field.
  double value = 0.0;
};
struct CellClass {
  static constexpr const char* name = "Cell";
  static constexpr Family family = Family::Circuit;
  using Core = CellCore;
  static PyTypeObject* type();
};
// Maps the core type back to its class, as state.h does for StateHandle, so that cell_sum's
// argument and cell_copy's result are bound as Cell objects.
template <>
struct ClassOf<CellCore> {
  using type = CellClass;
};

namespace {

// Serves both as the constructor and as the static method make, so Cell(2.0) and Cell.make(2.0)
// build the same cell.
CellCore make_cell(double value) { return CellCore{value}; }
double cell_get(const CellCore& c) { return c.value; }
void cell_set(CellCore& c, double v) { c.value = v; }
double cell_plus(const CellCore& c, double x) { return c.value + x; }
double cell_sum(const CellCore& c, const CellCore& other) { return c.value + other.value; }
CellCore cell_copy(const CellCore& c) { return c; }
void cell_explode(CellCore& c, std::string text) {
  c.value = -1.0;  // a failure may leave the value part-way changed
  kq::stop(std::move(text));
}
std::string cell_repr(const CellCore& c) { return fmt::format("Cell(value={})", c.value); }
// len(cell) truncates the value toward zero, so a cell holding 2.9 has length 2.
std::size_t cell_len(const CellCore& c) { return static_cast<std::size_t>(c.value); }

// Slot table of Cell: set and explode carry kMutating because they write through a non-const
// CellCore, and make is kStatic, so it is called without an instance.
struct CellTable {
  static constexpr auto constructor = ctor<&make_cell>("(value)");
  static constexpr auto methods = std::tuple{
      method<&cell_get>("get()", "The value."),
      method<&cell_set>("set(value)", "Replaces the value.", kMutating),
      method<&cell_plus>("plus(x)", "value + x."),
      method<&cell_sum>("sum(other)", "value + other.value."),
      method<&cell_copy>("copy()", "A new cell with the same value."),
      method<&make_cell>("make(value)", "A new cell.", kStatic),
      method<&cell_explode>("explode(text)", "Stops the call with an internal failure.", kMutating),
  };
  // Exposes the value as an attribute through the same body as get(), so cell.value and cell.get()
  // always agree.
  static constexpr auto getters = std::tuple{getter<&cell_get>("value")};
  static constexpr auto repr = &cell_repr;
  static constexpr auto length = &cell_len;
  static constexpr const char* doc = "Test cell.";
};

// Each echo function returns its argument unchanged, so a test sees exactly what the Python-to-C++
// conversion produced and how the result converts back.
std::uint64_t u64(std::uint64_t v) { return v; }
std::uint32_t u32(std::uint32_t v) { return v; }
std::uint8_t byte(std::uint8_t v) { return v; }
double f64(double v) { return v; }
std::string text(std::string v) { return v; }
bool flag(bool v) { return v; }
std::vector<std::uint64_t> u64_list(std::vector<std::uint64_t> v) { return v; }
std::tuple<std::string, std::uint64_t> pair(std::tuple<std::string, std::uint64_t> v) { return v; }
std::map<std::string, double> dict(std::map<std::string, double> v) { return v; }
std::tuple<std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>> optional3(
    std::uint64_t a, std::optional<std::uint64_t> b, std::optional<std::uint64_t> c) {
  // b passes through as given, and c falls back to 7 when omitted, matching the signature's
  // default; optional3(1) gives (1, None, 7).
  return {a, b, c.value_or(7)};
}
std::optional<std::uint64_t> nullable(std::optional<std::uint64_t> v) { return v; }
std::vector<std::tuple<std::vector<std::uint8_t>, double, double>> observable(std::vector<kq::PauliTerm> terms) {
  std::vector<std::tuple<std::vector<std::uint8_t>, double, double>> out;
  // Flattens each PauliTerm into (paulis, real coefficient, imaginary coefficient); terms is a
  // by-value copy, so moving paulis out of it is local.
  for (auto& t : terms) out.emplace_back(std::move(t.paulis), t.coef_re, t.coef_im);
  return out;
}

// Produces the failure named by kind. value, runtime, method and type return a Python exception
// through Result, internal goes through kq::stop, and bad_alloc and other throw C++ exceptions.
// Any other kind falls through to pending() with nothing set.
Result<std::uint64_t> fail(std::string kind, std::string message) {
  if (kind == "value") return value_error(message);
  if (kind == "runtime") return runtime_error(message);
  if (kind == "method") return method_error(message);
  if (kind == "type") return type_error(message);
  if (kind == "internal") kq::stop(message);
  if (kind == "bad_alloc") throw std::bad_alloc();
  if (kind == "other") throw std::runtime_error(message);
  return pending();  // no Python error set
}

// A null result means fn raised; pending() passes that already-set exception on unchanged.
Result<Owned> call(Any fn) {
  PyObject* r = PyObject_CallNoArgs(fn.obj);
  if (!r) return pending();
  return Owned{r};
}

// Fills a vector of the named element type and hands it to Python through hand_off. Element i is
// i, with an imaginary part of 0.5·i for the complex kinds, so buffer("complex64", 3) holds 0,
// 1+0.5j and 2+1j.
Result<Owned> buffer(std::string kind, std::uint64_t n) {
  if (kind == "complex128") {
    std::vector<std::complex<double>> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = {double(i), 0.5 * double(i)};
    return Owned{hand_off(std::move(v))};
  }
  if (kind == "complex64") {
    std::vector<std::complex<float>> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = {float(i), 0.5f * float(i)};
    return Owned{hand_off(std::move(v))};
  }
  if (kind == "float64") {
    std::vector<double> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = double(i);
    return Owned{hand_off(std::move(v))};
  }
  if (kind == "uint8") {
    std::vector<std::uint8_t> v(n);
    // The cast wraps past 255, so with n = 300 element 256 is 0.
    for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return Owned{hand_off(std::move(v))};
  }
  // An unrecognised kind is rejected only after every branch above, so no buffer is built.
  return value_error("unknown kind");
}

// Fills rows·cols bytes counting up from 0 in storage order, wrapping at 256; bits(2, 3) holds the
// six bytes 0 through 5.
Matrix<std::uint8_t> bits(std::uint64_t rows, std::uint64_t cols) {
  std::vector<std::uint8_t> v(rows * cols);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i);
  return {std::move(v), rows, cols};
}

std::uint64_t live_buffers() { return live_buffer_owners(); }

Result<Owned> rows(std::vector<std::vector<double>> r) {
  // rows_to_array reports a ragged input as the row index, its length and the expected length,
  // which the message below spells out.
  auto a = rows_to_array(r);
  if (!a) {
    return value_error(fmt::format("row {} has length {}, expected {}", a.error().row, a.error().length,
                                   a.error().expected));
  }
  return Owned{*a};
}

Result<std::vector<std::complex<double>>> read_complex(ArrayArg<std::complex<double>, 1> a) {
  // span() itself can fail, and its error is passed on unchanged; otherwise the elements are
  // copied into a new vector.
  auto s = a.span();
  if (!s) return std::unexpected(std::move(s.error()));
  return std::vector<std::complex<double>>(s->begin(), s->end());
}

Result<std::vector<kq::NamedGate>> host_gates(Any circuit) { return read_host_gates(circuit.obj); }

// Compiler.compile with the winning routing: (dag, initial_layout, final_layout, swaps), the
// last three None when the target has no links.
using Routed = std::tuple<kq::QuantumDAG, std::optional<std::vector<std::uint64_t>>,
                          std::optional<std::vector<std::uint64_t>>, std::optional<std::uint64_t>>;
// The three routing fields stay None when the core result carries no routing. Otherwise the
// layouts are moved and the swap count copied into the tuple.
Result<Routed> compile_with_routing(const kq::compiler::Compiler& c, const kq::QuantumDAG& dag) {
  auto r = kq::compiler::compile_with_routing(c, dag);
  // The core failure is turned into its Error first, and core_error then raises that.
  if (!r) return core_error(r.error().to_error());
  Routed out{std::move(r->dag), std::nullopt, std::nullopt, std::nullopt};
  if (r->routing) {
    std::get<1>(out) = std::move(r->routing->initial_layout);
    std::get<2>(out) = std::move(r->routing->final_layout);
    std::get<3>(out) = r->routing->swaps;
  }
  return out;
}

Owned state_shape(std::uint64_t n, bool square) { return shape_tuple(n, square); }

// Method table of the _testing namespace; the step clock, plan, SIMD and throughput entries are
// bodies from bench_hooks.h.
struct Functions {
  static constexpr auto methods = std::tuple{
      method<&u64>("u64(value)", ""),
      method<&u32>("u32(value)", ""),
      method<&byte>("byte(value)", ""),
      method<&f64>("f64(value)", ""),
      method<&text>("text(value)", ""),
      method<&flag>("flag(value)", ""),
      method<&u64_list>("u64_list(value)", ""),
      method<&pair>("pair(value)", ""),
      method<&dict>("dict(value)", ""),
      method<&optional3>("optional3(a, b=None, c=7)", ""),
      method<&nullable>("nullable(value)", ""),
      method<&observable>("observable(terms)", ""),
      method<&fail>("fail(kind, message)", ""),
      method<&call>("call(fn)", ""),
      method<&buffer>("buffer(kind, n)", ""),
      method<&bits>("bits(rows, cols)", ""),
      method<&live_buffers>("live_buffers()", ""),
      method<&rows>("rows(r)", ""),
      method<&read_complex>("read_complex(a)", ""),
      method<&host_gates>("host_gates(circuit)", ""),
      method<&compile_with_routing>("compile_with_routing(compiler, dag)", ""),
      method<&state_shape>("state_shape(n, square)", ""),
      method<&step_clock_switch>("step_clock(on)", "Switches the executors' per-step-kind clock on or off."),
      method<&step_clock_read>("step_clock_read()", "([(kind, ns, steps)], run_ns, runs) summed so far."),
      method<&step_clock_clear>("step_clock_clear()", "Zeroes the step clock."),
      method<&plan_steps>("plan_steps(dag)", "[(kind, qubits, how, folded stages)] of the plan of dag."),
      method<&simd_used>("simd_enabled()", "True when the AVX2+FMA kernels run."),
      method<&copy_bandwidth>("copy_bandwidth(nbytes, repeats)", "Copy bytes per second on the pool's workers."),
      method<&madd_throughput>("madd_throughput(precision, repeats)",
                               "Complex multiply-adds per second on the pool's workers."),
  };
};

// The same bodies under the toolchain conventions.
struct ToolchainFunctions {
  static constexpr auto methods = std::tuple{
      method<&pair>("pair(value)", ""),
      method<&optional3>("optional3(a, b=None, c=7)", ""),
      method<&u64_list>("u64_list(value)", ""),
  };
};

// A module-like namespace object holding the functions of `defs`.
PyObject* namespace_of(const char* name, PyMethodDef* defs, PyObject* module_name) {
  // A bare module object serves as the namespace. Each function below is bound with it as self and
  // with the real module's name as its module.
  Ref ns(PyModule_New(name));
  if (!ns) return nullptr;
  // Walks defs up to the sentinel entry whose ml_name is null, as a PyMethodDef array ends.
  for (PyMethodDef* d = defs; d->ml_name; ++d) {
    Ref fn(PyCFunction_NewEx(d, ns.get(), module_name));
    // An early return lets Ref drop the partly filled namespace.
    if (!fn || PyModule_AddObjectRef(ns.get(), d->ml_name, fn.get()) < 0) return nullptr;
  }
  // release passes the single reference to the caller, which wraps it in its own Ref.
  return ns.release();
}

}  // namespace

PyTypeObject* CellClass::type() { return class_type<CellClass, CellTable>(); }

bool add_testing_hooks(PyObject* module) {
  // With the switch off nothing is added, and returning true lets the import go on.
  if (!kq::settings::flag<"KQ_BIND_TEST_HOOKS">()) return true;
  // The name is given to every hooked function so that each reports the real module as its module.
  Ref module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  Ref hooks(namespace_of("_kq_core._testing", method_defs<ModuleFunctions, Functions>(), module_name.get()));
  if (!hooks) return false;
  Ref toolchain(
      namespace_of("_kq_core._testing.toolchain", method_defs<FunctionsOf<Family::Toolchain>, ToolchainFunctions>(),
                   module_name.get()));
  // The toolchain namespace becomes hooks.toolchain before hooks is attached anywhere.
  if (!toolchain || PyModule_AddObjectRef(hooks.get(), "toolchain", toolchain.get()) < 0) return false;
  PyTypeObject* cell = CellClass::type();
  if (!cell || PyModule_AddObjectRef(hooks.get(), "Cell", reinterpret_cast<PyObject*>(cell)) < 0) return false;
  // This is the only write to module; PyModule_AddObjectRef returns 0 on success, which becomes
  // true.
  return PyModule_AddObjectRef(module, "_testing", hooks.get()) == 0;
}

}  // namespace kq::bind
