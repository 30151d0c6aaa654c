// Python class CouplingMap: device connectivity.
#include "toolchain/coupling_map.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

using kq::router::CouplingMap;
using Edge = std::pair<std::uint64_t, std::uint64_t>;

// Shared converter for the checked factories: from_core turns a core MapResult into the map or
// into a Python exception.
Result<CouplingMap> built(kq::router::MapResult<CouplingMap>&& r) { return from_core(std::move(r)); }

// linear, grid, all_to_all, from_edges and heavy_hex go through built because their core factories
// return a MapResult that can carry a failure.
Result<CouplingMap> linear(std::uint64_t n) { return built(CouplingMap::linear(n)); }
Result<CouplingMap> grid(std::uint64_t rows, std::uint64_t cols) { return built(CouplingMap::grid(rows, cols)); }
Result<CouplingMap> all_to_all(std::uint64_t n) { return built(CouplingMap::all_to_all(n)); }
Result<CouplingMap> from_edges(std::uint64_t n_qubits, std::vector<Edge> edges) {
  // The edge list is passed to the core as given; duplicates and out-of-range qubits are left to
  // from_edges to judge.
  return built(CouplingMap::from_edges(n_qubits, edges));
}
// The predefined topologies take no arguments and return a CouplingMap directly, so these two
// bodies have no failure path.
CouplingMap ibm_eagle() { return CouplingMap::ibm_eagle(); }
CouplingMap ionq_forte() { return CouplingMap::ionq_forte(); }
std::uint64_t n_qubits(const CouplingMap& m) { return m.n_qubits(); }
std::uint64_t n_edges(const CouplingMap& m) { return m.n_edges(); }
// a and b go to the core unchecked, so any range rule is the core's.
bool is_connected(const CouplingMap& m, std::uint64_t a, std::uint64_t b) { return m.is_connected(a, b); }
std::uint64_t distance(const CouplingMap& m, std::uint64_t a, std::uint64_t b) { return m.distance(a, b); }
// Returns the core's edge list, converted to Python as a list of (a, b) pairs.
std::vector<Edge> edges(const CouplingMap& m) { return m.edges(); }
Result<CouplingMap> heavy_hex(std::uint64_t n) { return built(CouplingMap::heavy_hex(n)); }
// Shows only the qubit and edge counts, not the edges themselves.
std::string map_repr(const CouplingMap& m) {
  return fmt::format("CouplingMap(n_qubits={}, n_edges={})", m.n_qubits(), m.n_edges());
}

struct Table {
  // Every factory carries kStatic and is called on the class, while n_qubits, n_edges,
  // is_connected, distance and edges need an existing map.
  static constexpr auto methods = std::tuple{
      method<&linear>("linear(n)", "Create a linear coupling map: 0—1—2—…—(n-1).", kStatic),
      method<&grid>("grid(rows, cols)", "Create a grid coupling map (rows × cols).", kStatic),
      method<&all_to_all>("all_to_all(n)", "Create an all-to-all coupling map.", kStatic),
      method<&from_edges>("from_edges(n_qubits, edges)", "Create from edge list.", kStatic),
      method<&ibm_eagle>("ibm_eagle()", "IBM Eagle: the predefined 127-qubit heavy-hex topology.", kStatic),
      method<&ionq_forte>("ionq_forte()", "IonQ Forte: the predefined 36-qubit all-to-all topology.", kStatic),
      method<&n_qubits>("n_qubits()", ""),
      method<&n_edges>("n_edges()", ""),
      method<&is_connected>("is_connected(a, b)", ""),
      method<&distance>("distance(a, b)", ""),
      method<&edges>("edges()", "Get all edges as a list of (qubit_a, qubit_b) pairs."),
      method<&heavy_hex>("heavy_hex(n)", "Create a heavy-hex coupling map with n qubits.", kStatic),
  };
  static constexpr auto repr = &map_repr;
  static constexpr const char* doc = "Python wrapper around a hardware coupling map.";
};

}  // namespace

PyTypeObject* CouplingMapClass::type() { return class_type<CouplingMapClass, Table>(); }

}  // namespace kq::bind
