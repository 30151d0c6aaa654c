// Python class Router: SABRE routing onto a coupling map.
#include "toolchain/router.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "circuit/quantum_dag.h"
#include "kq/router/router.h"
#include "toolchain/coupling_map.h"

namespace kq::bind {
namespace {

using kq::router::CouplingMap;

// A router starts with its own copy of the coupling map and no record, so last_routing reads None
// until a route succeeds.
RouterCore make(const CouplingMap& coupling) { return RouterCore{coupling, std::nullopt}; }

// route takes the core as const but writes the mutable last_routing field. On success it stores
// both logical-to-physical layouts and the swap count, then returns the routed graph. On failure
// it returns the mapped router error.
Result<kq::QuantumDAG> route(const RouterCore& r, const kq::QuantumDAG& dag) {
  auto routed = kq::router::Router::route(r.map, dag);
  if (!routed) {
    // Interrupted: the host's exception is set and the router keeps its last routing.
    if (routed.error().kind != kq::router::RouterError::Kind::Interrupted) r.last_routing.reset();
    return router_error(routed.error());
  }
  // The layouts are moved out of the routed result before its dag is moved out on the next line.
  r.last_routing = RouterCore::Layouts{std::move(routed->initial_layout.logical_to_physical),
                                       std::move(routed->final_layout.logical_to_physical), routed->swaps};
  return std::move(routed->dag);
}

// {"initial_layout": [...], "final_layout": [...], "swaps": n}, or None before a routing.
Owned last_routing(const RouterCore& r) {
  if (!r.last_routing) return Owned{Py_NewRef(Py_None)};
  // PyDict_SetItemString does not steal references, so each value is held in a Ref while it is
  // added. A negative return goes to api_call_failed.
  Ref dict(made(PyDict_New()));
  const auto put = [&](const char* key, PyObject* value) {
    Ref v(value);
    if (PyDict_SetItemString(dict.get(), key, v.get()) < 0) api_call_failed();
  };
  // std::vector(...) copies the stored layout, so the record stays intact for later reads.
  put("initial_layout", to_python(std::vector(r.last_routing->initial)));
  put("final_layout", to_python(std::vector(r.last_routing->final)));
  put("swaps", to_python(r.last_routing->swaps));
  return Owned{dict.release()};
}

std::string router_repr(const RouterCore& r) {
  // The repr shows only the map's qubit count.
  return fmt::format("Router(topology=CouplingMap(n_qubits={}))", r.map.n_qubits());
}

// class_type builds the Python type from these members: a constructor taking coupling, one method,
// one getter, the repr and the docstring.
struct Table {
  static constexpr auto constructor = ctor<&make>("(coupling)");
  static constexpr auto methods = std::tuple{
      method<&route>("route(dag)", "Route a circuit for the hardware topology."),
  };
  static constexpr auto getters = std::tuple{getter<&last_routing>(
      "last_routing",
      "Layouts of the last successful route: {'initial_layout': [...], 'final_layout': [...], 'swaps': n}, "
      "each layout the physical qubit of every logical one; None before any route and after a failed one.")};
  static constexpr auto repr = &router_repr;
  static constexpr const char* doc = "Python wrapper around the SABRE router.";
};

}  // namespace

PyTypeObject* RouterClass::type() { return class_type<RouterClass, Table>(); }

}  // namespace kq::bind
