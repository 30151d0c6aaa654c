#pragma once
// Test-only dense reference for the gradient tests: the circuit's gates applied one by one
// from their matrices by plain index arithmetic, and weighted Pauli strings as a sum over
// basis states. Written apart from the adjoint code; shares only the gate matrices.
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "kq/ir/base/pauli_term.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::adjoint::testref {

using State = std::vector<std::complex<double>>;

inline void apply_matrix(State& s, const std::vector<std::uint64_t>& qubits, const Matrix& m) {
  const std::size_t k = qubits.size();
  State out(s.size());
  for (std::uint64_t r = 0; r < s.size(); ++r) {
    std::uint64_t local_r = 0, rest = r;
    for (std::size_t i = 0; i < k; ++i) {
      local_r |= ((r >> qubits[i]) & 1) << (k - 1 - i);
      rest &= ~(std::uint64_t{1} << qubits[i]);
    }
    std::complex<double> acc = 0;
    for (std::uint64_t local_c = 0; local_c < (std::uint64_t{1} << k); ++local_c) {
      std::uint64_t c = rest;
      for (std::size_t i = 0; i < k; ++i) c |= ((local_c >> (k - 1 - i)) & 1) << qubits[i];
      acc += m(static_cast<Eigen::Index>(local_r), static_cast<Eigen::Index>(local_c)) * s[c];
    }
    out[r] = acc;
  }
  s = std::move(out);
}

/// The circuit bound with `values` run on |0...0>; measurements and barriers skipped.
inline State run(const QuantumDAG& dag, const ParamValues& values) {
  const QuantumDAG bound = dag.bind(values);
  State s(std::uint64_t{1} << dag.n_qubits());
  s[0] = 1;
  for (const DagNode* node : bound.topological_ops()) {
    const OpKind k = node->op.kind();
    if (k == OpKind::Measure || k == OpKind::MeasureAll || k == OpKind::Barrier || node->qubits.empty()) continue;
    apply_matrix(s, node->qubits, node->op.matrix());
  }
  return s;
}

/// sum_t Re(c_t) <s|P_t|s>.
inline double expectation(const State& s, const std::vector<PauliTerm>& obs) {
  double total = 0;
  for (const PauliTerm& t : obs) {
    std::complex<double> e = 0;
    for (std::uint64_t i = 0; i < s.size(); ++i) {
      std::uint64_t j = i;
      std::complex<double> f = 1;
      for (std::size_t q = 0; q < t.paulis.size(); ++q) {
        const bool bit = (i >> q) & 1;
        switch (t.paulis[q]) {
          case 1: j ^= std::uint64_t{1} << q; break;
          case 2: j ^= std::uint64_t{1} << q; f *= bit ? std::complex<double>(0, -1) : std::complex<double>(0, 1); break;
          case 3: if (bit) f = -f; break;
          default: break;
        }
      }
      // (P s)[j] = f * s[i] for the basis state i mapped to j.
      e += std::conj(s[j]) * f * s[i];
    }
    total += t.coef_re * e.real();
  }
  return total;
}

/// Central differences of the expectation with respect to `name`.
inline double finite_difference(const QuantumDAG& dag, const std::vector<PauliTerm>& obs, ParamValues values,
                                const std::string& name, double h = 1e-5) {
  const double x = values.at(name);
  values[name] = x + h;
  const double up = expectation(run(dag, values), obs);
  values[name] = x - h;
  const double down = expectation(run(dag, values), obs);
  return (up - down) / (2 * h);
}

}  // namespace kq::adjoint::testref
