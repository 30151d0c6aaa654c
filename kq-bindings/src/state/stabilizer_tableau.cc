// Python class StabilizerTableau: the Clifford tableau.
#include "state/stabilizer_tableau.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "bind/numpy.h"
#include "bind/shot_dict.h"

namespace kq::bind {
namespace {

using kq::StabilizerTableau;

// The constructor body: the core tableau for n qubits, in whatever starting state the core gives
// it.
StabilizerTableau make(std::uint64_t n) { return StabilizerTableau(n); }

std::uint64_t n_qubits(const StabilizerTableau& t) { return t.n(); }

// Marked kMutating in the table because it changes t in place. A refusal from the core comes back
// through from_core, and there is no other error path.
Result<void> apply_gate(StabilizerTableau& t, std::string name, std::vector<std::uint64_t> qubits) {
  return from_core(t.apply_gate(name, qubits));
}

// seed stays optional and goes to the core as given. The keys of the dict are built with qubit 0
// first, the same order State.sample uses for a stabilizer back end.
Result<Owned> sample(const StabilizerTableau& t, std::uint64_t shots, std::optional<std::uint64_t> seed) {
  auto histogram = t.sample(shots, seed);
  if (!histogram) return core_error(std::move(histogram.error()));
  return shot_dict(*histogram, QubitZero::First);
}

// Moves the core's flat x and z bit arrays into two matrices of rows x n and r into a 1-D array.
// For example, rows 6 and n 3 give two uint8 arrays of 6 x 3.
std::tuple<Matrix<std::uint8_t>, Matrix<std::uint8_t>, Array<std::uint8_t>> to_numpy(const StabilizerTableau& t) {
  auto bits = t.to_bit_matrices();
  const std::size_t rows = t.rows(), cols = t.n();
  return {Matrix<std::uint8_t>{std::move(bits.x), rows, cols}, Matrix<std::uint8_t>{std::move(bits.z), rows, cols},
          Array<std::uint8_t>{std::move(bits.r)}};
}

// Both vectors go straight to the core, which returns a plain double, so this method has no error
// path of its own.
double pauli_expval(const StabilizerTableau& t, std::vector<std::uint8_t> px, std::vector<std::uint8_t> pz) {
  return t.pauli_expval(px, pz);
}

// Static maker: the core builds a tableau for n qubits and applies the gate list to it. A refusal
// comes back through from_core, and in that case no tableau is returned.
Result<StabilizerTableau> from_gate_list(std::uint64_t n, std::vector<kq::TableauGate> gates) {
  return from_core(StabilizerTableau::from_gate_list(n, gates));
}

// For example, StabilizerTableau(n=3).
std::string tableau_repr(const StabilizerTableau& t) { return fmt::format("StabilizerTableau(n={})", t.n()); }

// The constructor takes n, one getter exposes the qubit count as n, and from_gate_list is the only
// static row.
struct Table {
  static constexpr auto constructor = ctor<&make>("(n)");
  static constexpr auto getters = std::tuple{getter<&n_qubits>("n", "Number of qubits.")};
  static constexpr auto methods = std::tuple{
      method<&apply_gate>("apply_gate(name, qubits)",
                          "Apply a Clifford gate by name (H, S, SDG, X, Y, Z, CX, CNOT, CZ, CY, SWAP).", kMutating),
      method<&sample>("sample(shots, seed=None)", "Sample `shots` bitstrings from the stabilizer state."),
      method<&to_numpy>("to_numpy()", "Export tableau data as numpy arrays: (x, z, r) where x/z are (2n, n) uint8."),
      method<&pauli_expval>("pauli_expval(px, pz)",
                            "Compute <psi|P|psi> for a Pauli string encoded as (px, pz) uint8 vectors."),
      method<&from_gate_list>("from_gate_list(n, gates)",
                              "Build a tableau by evolving from a gate list: [(name, [qubits]), ...].", kStatic),
  };
  static constexpr auto repr = &tableau_repr;
  static constexpr const char* doc =
      "Python wrapper around the native StabilizerTableau (Aaronson-Gottesman 2004).\n"
      "Fast Clifford simulation — O(n) per gate, O(n³) sampling.";
};

}  // namespace

// The type object of StabilizerTableau, built by class_type from Table.
PyTypeObject* StabilizerTableauClass::type() { return class_type<StabilizerTableauClass, Table>(); }

}  // namespace kq::bind
