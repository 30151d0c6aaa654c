/*
 * Gives a reference adjoint gradient that runs each step as its own pass over the state, so tests
 * can compare the fused driver bit for bit. separate_gate dispatches one AdjointGate by its qubit
 * count and monomial form. separate_observable adds the observable applied to psi into phi, one
 * term at a time. separate_pass_gradient runs the forward sweep and seeds phi with the observable.
 * It then walks the gates in reverse, adding up each trainable gate's contribution and then
 * un-applying that gate from phi.
 */
#pragma once
// Test-only form of the adjoint driver with one pass per step: every gate applied on its
// own, the stored state copied after it, psi_g rebuilt in a scratch copy when recomputing,
// the overlap and the bra's update as separate passes, and one pass per observable term.
// The driver's one-pass steps must give the same bits.
#include <algorithm>
#include <array>
#include <complex>
#include <span>
#include <vector>

#include "kq/ir/adjoint/adjoint_circuit.h"
#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/base/pauli_term.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/run_geometry.h"

namespace kq::adjoint::testref {

// Gates with no qubits are skipped. In the monomial case cols[r] is the column of row r's single
// nonzero entry, so entries takes element 4r + cols[r] of the row-major 4x4.
inline void separate_gate(Amp* state, std::uint64_t len, const AdjointGate& g, bool inverse, bool parallel) {
  const auto& q = g.qubits;
  if (q.empty()) return;
  if (q.size() == 1) {
    adjoint_apply_pair_gate(state, len, (inverse ? g.inverse : g.forward).data(), q[0], parallel);
  } else if (q.size() == 2 && g.monomial) {
    const auto& cols = inverse ? g.inverse_cols : g.forward_cols;
    const auto& rows = inverse ? g.inverse : g.forward;
    const Amp entries[4] = {rows[cols[0]], rows[4 + cols[1]], rows[8 + cols[2]], rows[12 + cols[3]]};
    adjoint_apply_monomial_pair(state, len, q[0], q[1], cols.data(), entries, parallel);
  } else if (q.size() == 2) {
    std::array<Amp, 16> m;
    std::ranges::copy(inverse ? g.inverse : g.forward, m.begin());
    apply_two_qubit_dense(state, len, q[0], q[1], std::uint64_t{1} << q[0], std::uint64_t{1} << q[1], m, parallel);
  } else {
    apply_dense_gate(state, len, std::span<const std::uint64_t>(q), inverse ? g.inverse_dense : g.forward_dense,
                     parallel);
  }
}

// Terms with at most two X or Z codes and no other nonzero code use the mask kernel. Any other
// term applies each of its nonzero codes to a copy of psi and adds c times the result. Only the
// real part of the coefficient is used.
inline void separate_observable(Amp* phi, const Amp* psi, std::uint64_t n, std::span<const PauliTerm> observable,
                                bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  std::vector<Amp> tmp(len);
  for (const PauliTerm& term : observable) {
    const Amp c(term.coef_re, 0.0);
    std::size_t count = 0;
    bool general = false;
    for (const std::uint8_t code : term.paulis) {
      if (code == PauliTerm::kX || code == PauliTerm::kZ) ++count;
      else if (code != 0) general = true;
    }
    if (!general && count <= 2) {
      const PauliMasks m = pauli_masks(term, n);
      add_pauli_string(phi, psi, len, m.flip, m.sign, c, parallel);
      continue;
    }
    std::copy(psi, psi + len, tmp.begin());
    // Codes at position n and beyond are ignored.
    for (std::size_t p = 0; p < term.paulis.size() && p < n; ++p) {
      if (term.paulis[p] != 0) adjoint_apply_fixed_gate(tmp.data(), len, term.paulis[p], p, n);
    }
    for (std::uint64_t i = 0; i < len; ++i) phi[i] += simd::mul_plain(c, tmp[i]);
  }
}

/// The gradients in registry order, with stored states (`cache`) or recomputed ones.
inline std::vector<double> separate_pass_gradient(const QuantumDAG& circuit, std::span<const PauliTerm> observable,
                                                  const ParamValues& values, bool cache) {
  // value() throws if preparation returns an error.
  const AdjointCircuit c = prepare_adjoint_circuit(circuit, values).value();
  const std::uint64_t n = c.n_qubits, len = std::uint64_t{1} << n;
  const bool par = parallel_run(n);
  // When caching, store holds one full state per trainable gate, in gate order.
  std::vector<Amp> psi(len), store(cache ? c.trainable_count * len : 0);
  // The run starts from |0...0>.
  psi[0] = 1.0;
  std::uint64_t slot = 0;
  for (const AdjointGate& g : c.gates) {
    separate_gate(psi.data(), len, g, false, par);
    if (cache && g.trainable) adjoint_parallel_copy(psi.data(), store.data() + (slot++) * len, len, par);
  }
  std::vector<Amp> phi(len), scratch(len);
  separate_observable(phi.data(), psi.data(), n, observable, par);
  std::vector<double> gradients(c.names.size(), 0.0);
  // slot counts down from trainable_count, so the reverse walk reads the stored states in reverse
  // order.
  slot = c.trainable_count;
  for (std::size_t k = c.gates.size(); k-- > 0;) {
    const AdjointGate& g = c.gates[k];
    // Without the cache psi is un-applied gate by gate, so here it becomes the state before gate
    // k. The scratch copy then re-applies g to get the state just after it.
    if (!cache) separate_gate(psi.data(), len, g, true, par);
    if (g.trainable) {
      --slot;
      const Amp* psi_g = store.data() + slot * len;
      if (!cache) {
        adjoint_parallel_copy(psi.data(), scratch.data(), len, par);
        separate_gate(scratch.data(), len, g, false, par);
        psi_g = scratch.data();
      }
      // Generator gates use the generator overlap on one qubit or the Pauli pair overlap on two.
      // Other gates take, for each angle, twice the real part of the dense overlap with d.a and
      // spread it over the parameters by their slopes.
      if (g.generator != 0) {
        gradients[g.fast_param] +=
            g.qubits.size() == 1
                ? adjoint_generator_overlap_im(g.generator, phi.data(), psi_g, len, g.qubits[0], par)
                : adjoint_pauli_pair_overlap(phi.data(), psi_g, len, g.generator, g.qubits[0], g.generator,
                                             g.qubits[1]);
      } else {
        for (const AngleDerivative& d : g.angles) {
          const double value = 2.0 * adjoint_dense_overlap(phi.data(), psi_g, len, g.qubits, d.a, par).real();
          for (const auto& [p, slope] : d.terms) gradients[p] += slope * value;
        }
      }
    }
    // phi moves back past g only after g's gradient is read, so phi and psi stay at the same point
    // in the circuit.
    separate_gate(phi.data(), len, g, true, par);
  }
  return gradients;
}

}  // namespace kq::adjoint::testref
