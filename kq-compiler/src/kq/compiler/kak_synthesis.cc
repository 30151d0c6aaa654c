/*
 * Splits the topological gate list into maximal blocks on one qubit pair, multiplies each block's
 * 4x4 unitary and replaces the block with kak_synthesize's sequence when that sequence is shorter;
 * every other gate is copied. The result is built in an empty_like DAG and moved over the input
 * only at the end, so a run stopped by an interrupt returns with dag unchanged.
 */
#include "kq/compiler/kak_synthesis.h"

#include <optional>

#include "kq/compiler/two_qubit_kak.h"

namespace kq::compiler {

namespace {

// Measurement, reset, barrier, boundary and Custom nodes always end a block; the unitary kinds end
// one only when they carry a condition.
bool ends_block(const DagNode& n) {
  switch (n.op.kind()) {
    case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Reset: case OpKind::Barrier: case OpKind::Input:
    case OpKind::Output: case OpKind::Custom:
      return true;
    case OpKind::H: case OpKind::X: case OpKind::Y: case OpKind::Z: case OpKind::S: case OpKind::Sdg: case OpKind::T:
    case OpKind::Tdg: case OpKind::SX: case OpKind::SXdg: case OpKind::Id: case OpKind::Rx: case OpKind::Ry:
    case OpKind::Rz: case OpKind::R1: case OpKind::U: case OpKind::P: case OpKind::CNOT: case OpKind::CZ:
    case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::ECR: case OpKind::Rzz: case OpKind::Rxx:
    case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu: case OpKind::CCX:
    case OpKind::CSWAP: case OpKind::Unitary:
      return n.condition.has_value();
  }
  return n.condition.has_value();
}

// Only an unconditioned gate on exactly two listed qubits can open a block.
bool starts_block(const DagNode& n) { return n.qubits.size() == 2 && n.op.num_qubits() == 2 && !ends_block(n); }

// Whether `n` joins a block on (a, b), and whether it is a two-qubit member.
std::optional<bool> joins(const DagNode& n, std::uint64_t a, std::uint64_t b) {
  if (ends_block(n)) return std::nullopt;
  const std::vector<std::uint64_t>& q = n.qubits;
  // Either orientation of the pair counts as a two-qubit member, a one-qubit gate on a or b joins
  // as a one-qubit member, and anything else ends the block, including a gate touching a or b
  // together with another qubit.
  if (q.size() == 2 && ((q[0] == a && q[1] == b) || (q[0] == b && q[1] == a))) return true;
  if (q.size() == 1 && (q[0] == a || q[0] == b)) return false;
  return std::nullopt;
}

}  // namespace

PassResult KakSynthesis::run(QuantumDAG& dag) const {
  const std::vector<const DagNode*> gates = dag.topological_ops();
  QuantumDAG out = dag.empty_like();
  std::size_t i = 0;
  InterruptPoll poll(kPassPollStride);
  while (i < gates.size()) {
    if (poll.stop()) return pass_interrupted();
    if (!starts_block(*gates[i])) {
      // append_node copies the node whole, so its condition and classical bits are kept.
      out.append_node(*gates[i++]);
      continue;
    }
    const std::uint64_t a = gates[i]->qubits[0], b = gates[i]->qubits[1];
    std::size_t end = i + 1;
    int two = 1;
    // This grows end while joins returns a value, and two counts the two-qubit members. For
    // example CNOT(a,b), H(a), CZ(b,a) gives end = i+3 and two = 2.
    for (std::optional<bool> j; end < gates.size() && (j = joins(*gates[end], a, b)); ++end) two += *j ? 1 : 0;
    std::optional<ReplacementSequence> seq;
    // A block with only one two-qubit gate is copied without being synthesised.
    if (two >= 2) {
      Unitary4 u = Unitary4::Identity();
      // Each later gate is multiplied on the left so that it acts after the earlier ones;
      // matrix_on_pair takes a as the reference qubit for orientation.
      for (std::size_t k = i; k < end; ++k) u = matrix_on_pair(gates[k]->op, gates[k]->qubits, a) * u;
      seq = kak_synthesize(u, a, b);
      if (seq) {
        int cnots = 0;
        for (const Replacement& r : *seq) cnots += r.qubits.size() == 2 ? 1 : 0;
        // For example a block of 2 two-qubit gates and 4 gates in all is replaced by a sequence of
        // 2 two-qubit gates and 3 gates, but not by one of 2 and 4.
        const bool shorter = cnots < two || (cnots == two && seq->size() < end - i);
        if (!shorter) seq.reset();
      }
    }
    if (seq) {
      for (const Replacement& r : *seq) out.add_op(r.op, r.qubits);
    } else {
      for (std::size_t k = i; k < end; ++k) out.append_node(*gates[k]);
    }
    i = end;
  }
  dag = std::move(out);
  return {};
}

}  // namespace kq::compiler
