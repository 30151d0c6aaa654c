// Python class MPSState: a matrix-product state made by QuantumDAG.evolve_mps. Tensors and
// perm speak of sites; the expectations take one code per qubit and are normalised.
#include "state/mps_state.h"

#include <complex>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "bind/numpy.h"
#include "kq/ir/mps/mps_readout.h"

namespace kq::bind {
namespace {

using kq::mps::MPSState;
using Pair = std::tuple<double, double>;

// Site tensors copied into row-major (2*D_L, D_R) arrays.
std::vector<Matrix<std::complex<double>>> tensors(const MPSState& s) {
  // Copies each Eigen tensor one element at a time into a flat row-major buffer, whatever storage
  // order Eigen uses. Entry (r, c) lands at r * cols + c, so in a 4 x 3 tensor the entry (2, 1)
  // goes to index 7.
  std::vector<Matrix<std::complex<double>>> out;
  out.reserve(s.tensors().size());
  for (const kq::Matrix& t : s.tensors()) {
    Matrix<std::complex<double>> m{std::vector<std::complex<double>>(static_cast<std::size_t>(t.size())),
                                   static_cast<std::size_t>(t.rows()), static_cast<std::size_t>(t.cols())};
    for (Eigen::Index r = 0; r < t.rows(); ++r) {
      for (Eigen::Index c = 0; c < t.cols(); ++c) m.data[static_cast<std::size_t>(r * t.cols() + c)] = t(r, c);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The whole batch goes to the core in one call with ErrorKind::Value, so a bad code in any one
// string refuses the whole batch and no values come back. Each complex result is split into a
// (real, imag) pair.
Result<std::vector<Pair>> pauli_expval_batch(const MPSState& s, std::vector<std::vector<std::uint8_t>> paulis) {
  auto values = from_core(kq::mps::expectations(s, paulis, kq::ErrorKind::Value));
  if (!values) return std::unexpected(std::move(values.error()));
  std::vector<Pair> out;
  out.reserve(values->size());
  for (const auto& v : *values) out.emplace_back(v.real(), v.imag());
  return out;
}

// Built as a batch of one, so single and batched calls share the same checks and the same error
// messages.
Result<Pair> pauli_expval(const MPSState& s, std::vector<std::uint8_t> pauli) {
  auto values = pauli_expval_batch(s, {std::move(pauli)});
  if (!values) return std::unexpected(std::move(values.error()));
  return values->front();
}

// Returns the core's permutation as a plain list of integers.
std::vector<std::uint64_t> perm(const MPSState& s) { return s.perm(); }
// The telemetry of a state holding NaN or infinite values would call it exact: refused
// with the read-outs' ValueError instead.
template <class T>
Result<T> telemetry(const MPSState& s, T value) {
  // check_finite runs before the value is handed back, so a state with NaN or infinite entries
  // gets the same ValueError that the read-outs give. The value itself has already been computed,
  // because the caller passes it in as an argument.
  if (auto ok = kq::mps::check_finite(s, kq::ErrorKind::Value); !ok) return core_error(std::move(ok.error()));
  return value;
}

// All four telemetry read-outs go through telemetry, so all four share the refusal of non-finite
// states.
Result<double> discarded_weight(const MPSState& s) { return telemetry(s, s.discarded_weight()); }
Result<double> max_discarded_weight(const MPSState& s) { return telemetry(s, s.max_discarded_weight()); }
Result<std::uint64_t> truncation_events(const MPSState& s) { return telemetry(s, s.truncation_events()); }
Result<double> fidelity_lower_bound(const MPSState& s) { return telemetry(s, s.fidelity_lower_bound()); }
// Shows the qubit count and the bond_dim cap; for example, MPSState(n_qubits=10, bond_dim=32).
std::string state_repr(const MPSState& s) {
  return fmt::format("MPSState(n_qubits={}, bond_dim={})", s.n_qubits(), s.bond_dim());
}

// There are no constructor or getter rows, so every read-out is a method call. pauli_expval and
// pauli_expval_batch share one body.
struct Table {
  static constexpr auto methods = std::tuple{
      method<&tensors>("tensors()",
                       "Get the MPS tensors as a list of 2D NumPy arrays.\n"
                       "Each tensor has shape (left_bond * 2, right_bond) = (D_L * 2, D_R).\n"
                       "Entry k is the tensor of site k; perm() tells which qubit each site holds."),
      method<&pauli_expval>("pauli_expval(pauli)", "Compute <psi|P|psi> for a Pauli string."),
      method<&pauli_expval_batch>("pauli_expval_batch(paulis)", "Batched Pauli expvals against this state."),
      method<&perm>("perm()",
                    "Return the virtual-to-physical qubit permutation from lazy-SWAP routing.\n"
                    "perm[virtual_qubit] = physical_site. Identity if no long-range gates."),
      method<&discarded_weight>("discarded_weight()",
                                "Accumulated discarded-weight fraction \xce\xa3\xce\xb5 over all 2q-gate steps; each \xce\xb5 is\n"
                                "the fraction of the state's norm\xc2\xb2 lost (truncation at the orthogonality centre).\n"
                                "0.0 = exact evolution; > 0 means the `bond_dim` cap removed real weight."),
      method<&max_discarded_weight>("max_discarded_weight()", "Largest single-step discarded fraction observed."),
      method<&truncation_events>("truncation_events()",
                                 "Number of 2q-gate steps that discarded non-negligible weight."),
      method<&fidelity_lower_bound>("fidelity_lower_bound()",
                                    "Lower bound on the fidelity to the exact state:\n"
                                    "cos\xc2\xb2(min(\xcf\x80/2, \xce\xa3 asin \xe2\x88\x9a\xce\xb5))."),
  };
  static constexpr auto repr = &state_repr;
  static constexpr const char* doc = "Python wrapper around the native MPSState.";
};

}  // namespace

// The type object of MPSState, built by class_type from Table.
PyTypeObject* MpsStateClass::type() { return class_type<MpsStateClass, Table>(); }

}  // namespace kq::bind
