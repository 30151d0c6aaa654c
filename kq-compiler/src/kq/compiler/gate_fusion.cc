/*
 * Fuses one-qubit gates. Nodes are walked in topological order, and each qubit keeps the product
 * of its pending one-qubit gates as a 2x2 matrix. A measurement, reset, multi-qubit or conditioned
 * node flushes the products on its qubits, and so does reaching the end; each flush emits a U gate
 * through fused_u_angles, or nothing for an identity. The circuit is rebuilt in a fresh DAG that
 * then replaces the input.
 */
#include "kq/compiler/gate_fusion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kq/ir/base/failure.h"

namespace kq::compiler {

namespace {

// Angles at or below this tolerance count as zero.
constexpr double kTolerance = 1e-6;

// The result lies in [−π, π]. Differences of two such values are not wrapped.
double arg(Complex z) { return std::atan2(z.imag(), z.real()); }

// g · a, the later gate on the left.
Mat2 times(const Mat2& g, const Mat2& a) {
  // Row-major product g · a. The newer gate goes on the left, so the run reads right to left in
  // time.
  return {g[0] * a[0] + g[1] * a[2], g[0] * a[1] + g[1] * a[3], g[2] * a[0] + g[3] * a[2], g[2] * a[1] + g[3] * a[3]};
}

// Only single-qubit, unconditioned, non-measure, non-reset nodes extend a run.
bool ends_runs(const DagNode& n) {
  const OpKind k = n.op.kind();
  return k == OpKind::Measure || k == OpKind::MeasureAll || k == OpKind::Reset || n.qubits.size() != 1 ||
         n.condition.has_value();
}

}  // namespace

std::optional<std::array<double, 3>> fused_u_angles(const Mat2& m) {
  // |m00| is cos(θ/2). Clamping at 1 keeps acos from returning NaN when rounding pushes the
  // modulus above 1.
  double theta = 2.0 * std::acos(std::min(std::hypot(m[0].real(), m[0].imag()), 1.0));
  double phi = 0.0, lambda = 0.0;
  // For θ near 0 the matrix is diagonal and only φ + λ matters, so the whole phase goes into λ.
  // Example: diag(1, i) gives λ = π/2.
  if (theta < kTolerance) {
    theta = 0.0;
    lambda = arg(m[3]) - arg(m[0]);
    if (std::abs(lambda) < kTolerance) lambda = 0.0;
  } else {
    phi = arg(m[2]) - arg(m[0]);
    // U's m01 is −e^{iλ} sin(θ/2), and the −π removes that minus sign. Example: X gives θ = π, φ =
    // 0, λ = −π.
    lambda = arg(m[1]) - arg(m[0]) - std::numbers::pi;
  }
  // All three angles at or below tolerance means the run is the identity up to phase, and no gate
  // is emitted.
  if (!(std::abs(theta) > kTolerance || std::abs(phi) > kTolerance || std::abs(lambda) > kTolerance)) {
    return std::nullopt;
  }
  return std::array<double, 3>{theta, phi, lambda};
}

PassResult GateFusion::run(QuantumDAG& dag) const {
  QuantumDAG out = dag.empty_like();
  std::vector<std::optional<Mat2>> run(dag.n_qubits());
  const auto flush = [&](std::uint64_t q) {
    if (!run[q]) return;
    const Mat2 m = *run[q];
    // The accumulator is cleared first, so the run is gone even when the flush emits nothing.
    run[q].reset();
    if (const std::optional<std::array<double, 3>> u = fused_u_angles(m)) {
      out.add_op(OpType(OpKind::U, {(*u)[0], (*u)[1], (*u)[2]}), {q});
    }
  };
  InterruptPoll poll(kPassPollStride);
  for (const std::uint32_t n : dag.topological_order()) {
    if (poll.stop()) return pass_interrupted();
    const DagNode& node = *dag.node(n);
    // Barriers neither flush nor are copied, so runs fuse across them.
    if (node.op.kind() == OpKind::Barrier) continue;
    if (ends_runs(node)) {
      for (const std::uint64_t q : node.qubits) flush(q);
      out.append_node(node);
      continue;
    }
    const Matrix g = node.op.matrix();
    if (g.rows() < 2 || g.cols() < 2) stop("Matrix index out of bounds.");
    const Mat2 gate = {g(0, 0), g(0, 1), g(1, 0), g(1, 1)};
    std::optional<Mat2>& acc = run[node.qubits[0]];
    // The first gate of a run starts the product. Later gates multiply onto it from the left.
    acc = acc ? times(gate, *acc) : gate;
  }
  // Runs still open at the end are emitted in ascending qubit order, after every copied node.
  for (std::uint64_t q = 0; q < dag.n_qubits(); ++q) flush(q);
  dag = std::move(out);
  return {};
}

}  // namespace kq::compiler
