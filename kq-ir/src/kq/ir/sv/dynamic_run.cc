/*
 * Samples dynamic circuits shot by shot on one reused state vector. simulate_dynamic_shots checks
 * operation kinds, the shot count, the qubit limit and memory, then builds a single ShotRunner and
 * calls run_shot once per shot. It polls for interruption between shots and counts each drawn
 * basis index under its bitstring key. ShotRunner owns the state, the running sums, the classical
 * bits, the generator and a cache of gate matrices. Each shot clears the state and bits, visits
 * the operations in topological order, sends gates to apply_op_statevector and Measure, Reset and
 * MeasureAll through its own measure, and ends with draw_final. The generator and the matrix cache
 * outlive single shots, so the random stream runs on across shots.
 */
#include "kq/ir/sv/dynamic_run.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <utility>
#include <vector>

#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/state/probability_table.h"
#include "kq/ir/state/run_check.h"
#include "kq/ir/sv/state_vector.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

// One shot's classical register and the walk over the circuit's operations.
class ShotRunner {
 public:
  // Everything is sized once and reused by every shot. sums_ has one more slot than the state
  // because S[0] = 0 comes before the first amplitude, and matrices_ holds one empty slot per
  // operation.
  ShotRunner(const QuantumDAG& circuit, std::uint64_t seed)
      : n_(circuit.n_qubits()),
        len_(std::uint64_t{1} << n_),
        parallel_(parallel_run(n_)),
        ops_(circuit.topological_ops()),
        matrices_(ops_.size()),
        bits_(circuit.n_cbits(), 0),
        rng_(seed) {
    state_.resize(len_);
    sums_.resize(len_ + 1);
  }

  /// Runs one shot and returns the drawn basis index, or why the final state cannot be
  /// sampled.
  std::expected<std::uint64_t, Error> run_shot() {
    // The state left by the previous shot is cleared before |0...0> is set.
    for_each_chunk(len_, parallel_, [&](std::uint64_t start, std::uint64_t length) {
      std::fill(state_.data() + start, state_.data() + start + length, cd(0.0, 0.0));
    });
    state_[0] = cd(1.0, 0.0);
    std::fill(bits_.begin(), bits_.end(), std::uint8_t{0});
    // Operations run strictly in topological order, since a condition may read a bit written by an
    // earlier measurement.
    for (std::size_t i = 0; i < ops_.size(); ++i) visit(i);
    return draw_final();
  }

 private:
  void visit(std::size_t i) {
    const DagNode& node = *ops_[i];
    switch (node.op.kind()) {
      case OpKind::Input:
      case OpKind::Output:
      case OpKind::Barrier:
        return;
      case OpKind::Measure: {
        if (!passes(node)) return;
        KQ_CHECK(!node.qubits.empty(), "Measure without a qubit");
        const std::uint64_t q = node.qubits[0];
        // Example: a Measure on qubit 1 with no classical bit writes bit 1, so it stops the call
        // when the circuit has only one classical bit.
        const std::uint64_t target = node.clbits.empty() ? q : node.clbits[0];
        store(target, measure(q));
        return;
      }
      case OpKind::Reset: {
        if (!passes(node)) return;
        KQ_CHECK(!node.qubits.empty(), "Reset without a qubit");
        const std::uint64_t q = node.qubits[0];
        // Measuring first and flipping on outcome 1 leaves the qubit in |0> and spends one uniform
        // draw, just as a Measure does.
        if (measure(q) == 1) flip(q);
        return;
      }
      case OpKind::MeasureAll:
        // The condition holds for MeasureAll as for every other kind.
        if (!passes(node)) return;
        // One draw per qubit, qubit 0 first; with fewer classical bits than qubits, store stops
        // the call at the first missing bit.
        for (std::uint64_t q = 0; q < n_; ++q) store(q, measure(q));
        return;
      default: {
        if (!passes(node)) return;
        // Matrices are built the first time a shot reaches the node, then reused.
        if (!matrices_[i]) matrices_[i] = node.op.matrix();
        apply_op_statevector(state_.data(), len_, node, *matrices_[i], parallel_);
        return;
      }
    }
  }

  bool passes(const DagNode& node) const {
    if (!node.condition) return true;
    const Condition& c = *node.condition;
    KQ_CHECK(c.cbit < bits_.size(), "Classical bit {} out of range (circuit has {} classical bits)", c.cbit,
             bits_.size());
    // Bits only ever hold 0 or 1, so a condition value of 2 never passes.
    return bits_[c.cbit] == c.value;
  }

  void store(std::uint64_t bit, unsigned outcome) {
    KQ_CHECK(bit < bits_.size(), "Classical bit {} out of range (circuit has {} classical bits)", bit, bits_.size());
    bits_[bit] = static_cast<std::uint8_t>(outcome);
  }

  // Collapses qubit q with one uniform draw and returns the outcome.
  unsigned measure(std::uint64_t q) {
    KQ_CHECK(q < n_, "qubit {} out of range ({} qubits)", q, n_);
    // Bit q is clear in the first half of each block of 2 * half. For q = 1 and len 8 the blocks
    // start at 0 and 4, so p0 sums indices 0, 1, 4 and 5.
    const std::uint64_t half = std::uint64_t{1} << q;
    cd* a = state_.data();
    double p0 = 0.0;
    for (std::uint64_t block = 0; block < len_; block += 2 * half) {
      for (std::uint64_t i = block; i < block + half; ++i) {
        const double term = a[i].real() * a[i].real() + a[i].imag() * a[i].imag();
        p0 += term;
      }
    }
    const double u = rng_.next_f64();
    const unsigned outcome = u < p0 ? 0u : 1u;
    // Outcome 0 needs p0 > u >= 0 and outcome 1 needs p0 <= u < 1: neither root is 0.
    const double scale = outcome == 0 ? 1.0 / std::sqrt(p0) : 1.0 / std::sqrt(1.0 - p0);
    // keep picks the half that matches the outcome; half - keep is the other half, which is
    // zeroed.
    const std::uint64_t keep = outcome == 0 ? 0 : half;
    for (std::uint64_t block = 0; block < len_; block += 2 * half) {
      for (std::uint64_t j = 0; j < half; ++j) {
        cd& kept = a[block + keep + j];
        kept = cd(kept.real() * scale, kept.imag() * scale);
        a[block + (half - keep) + j] = cd(0.0, 0.0);
      }
    }
    return outcome;
  }

  void flip(std::uint64_t q) {
    const std::uint64_t half = std::uint64_t{1} << q;
    for (std::uint64_t block = 0; block < len_; block += 2 * half) {
      // Swapping each amplitude with its partner whose bit q is set applies X to qubit q.
      for (std::uint64_t i = block; i < block + half; ++i) std::swap(state_[i], state_[i + half]);
    }
  }

  // The largest i with S[i] <= r over the running sums S of |a_k|^2, capped at len - 1.
  std::expected<std::uint64_t, Error> draw_final() {
    sums_[0] = 0.0;
    for (std::uint64_t k = 0; k < len_; ++k) {
      const cd a = state_[k];
      // Example: probabilities 0.25 and 0.75 give S = 0, 0.25, 1.0; a draw r = 0.5 gives index 1,
      // the largest i with S[i] <= r.
      sums_[k + 1] = (sums_[k] + a.real() * a.real()) + a.imag() * a.imag();
    }
    // The total goes to sampling_refusal, which decides whether the state can be sampled; a
    // refusal becomes a Value error.
    if (auto refused = sampling_refusal(sums_[len_])) return fail(ErrorKind::Value, std::move(*refused));
    // The uniform draw is scaled by the total instead of assuming the total is 1.
    return drawn_index(sums_, rng_.next_f64() * sums_[len_]);
  }

  std::uint64_t n_;
  std::uint64_t len_;
  bool parallel_;
  std::vector<const DagNode*> ops_;
  std::vector<std::optional<Matrix>> matrices_;
  std::vector<std::uint8_t> bits_;
  // Seeded once in the constructor, so the stream continues from shot to shot instead of
  // restarting.
  ChaCha12Rng rng_;
  StateVector state_;
  std::vector<double> sums_;
};

}  // namespace

std::expected<ShotHistogram, Error> simulate_dynamic_shots(const QuantumDAG& circuit, std::uint64_t shots,
                                                             std::uint64_t seed) {
  ShotHistogram histogram;
  // The kind check comes before the zero-shot return, so a Custom operation is refused even for 0
  // shots.
  if (auto ok = check_circuit_op_kinds(circuit); !ok) return std::unexpected(std::move(ok.error()));
  // Returning here skips the capacity and memory tests: 59 qubits with 0 shots give an empty
  // histogram.
  if (shots == 0) return histogram;
  const std::uint64_t n = circuit.n_qubits();
  if (n > kMaxStatevectorQubits) stop("capacity overflow");
  // The state and its running sums: 16 + 8 bytes per amplitude.
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(cd) + sizeof(double), false, "statevector");
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  ShotRunner runner(circuit, seed);
  InterruptPoll poll;
  for (std::uint64_t s = 0; s < shots; ++s) {
    // Polled once per shot; an interrupt discards the counts gathered so far.
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    const auto drawn = runner.run_shot();
    // A shot whose final state cannot be sampled ends the whole call.
    if (!drawn) return std::unexpected(drawn.error());
    ++histogram[format_bitstring(*drawn, 0, static_cast<unsigned>(n))];
  }
  return histogram;
}

}  // namespace kq::sv
