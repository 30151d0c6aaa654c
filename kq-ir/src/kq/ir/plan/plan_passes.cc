// plan_steps: classification, one-qubit fusion and CNOT permutations, then diagonal folding
// and phase merging. Each pass reads one step list and writes the next; the list after the
// permutation pass is already a complete plan.
#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/plan/diag_folding.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/plan/perm_map.h"
#include "kq/ir/plan/phase_merging.h"

namespace kq::plan {
namespace {

using cd = std::complex<double>;

// Off-diagonal entries with modulus below this count as zero, so matrices with small rounding
// noise still classify as diagonal.
constexpr double kSmall = 1e-14;
// The permutation pass runs only for circuits of at most this many qubits; plan_steps skips it
// above that.
constexpr std::uint64_t kMaxPermQubits = 24;

bool small(cd z) { return std::hypot(z.real(), z.imag()) < kSmall; }

bool is_cnot(const PlanGate& g) { return g.node->op.kind() == OpKind::CNOT; }

std::size_t qubit_count(const PlanGate& g) { return g.node->qubits.size(); }

// Entry (r, c) with a size check: a matrix smaller than the planner reads stops the call.
cd at(const Matrix& m, Eigen::Index r, Eigen::Index c) {
  KQ_CHECK(r < m.rows() && c < m.cols(), "gate matrix of {}x{} has no entry ({}, {})", m.rows(),
           m.cols(), r, c);
  return m(r, c);
}

bool is_diagonal_2x2(const Matrix& m) {
  // Only the row count is tested here; a two-row matrix with fewer than two columns stops the call
  // inside at().
  return m.rows() == 2 && small(at(m, 0, 1)) && small(at(m, 1, 0));
}

bool is_diagonal_4x4(const Matrix& m) {
  // All twelve off-diagonal entries must be near zero; the diagonal may hold any values.
  if (m.rows() != 4) return false;
  for (Eigen::Index r = 0; r < 4; ++r) {
    for (Eigen::Index c = 0; c < 4; ++c) {
      if (r != c && !small(at(m, r, c))) return false;
    }
  }
  return true;
}

// One step per gate in gate order, except that a CNOT, one-qubit diagonal, CNOT triple becomes a
// single step and advances i by 3. Gate steps keep the index i into `gates`, so later passes must
// be given the same vector.
std::vector<PlanStep> classify(const std::vector<PlanGate>& gates) {
  std::vector<PlanStep> out;
  out.reserve(gates.size());
  std::size_t i = 0;
  while (i < gates.size()) {
    const PlanGate& g = gates[i];
    // Both CNOTs must list the same qubits in the same order, and i + 2 < size keeps the whole
    // triple inside the list; the middle qubit c may be a, b or any other qubit.
    if (i + 2 < gates.size() && is_cnot(g) && qubit_count(g) == 2 && is_cnot(gates[i + 2]) &&
        std::ranges::equal(g.node->qubits, gates[i + 2].node->qubits) &&
        qubit_count(gates[i + 1]) == 1 && is_diagonal_2x2(gates[i + 1].matrix)) {
      // CNOT(a, b) D(c) CNOT(a, b) is diagonal: on b it becomes a two-qubit diagonal.
      const Matrix& m = gates[i + 1].matrix;
      const std::uint64_t c = gates[i + 1].node->qubits[0];
      const std::uint64_t a = g.node->qubits[0], b = g.node->qubits[1];
      const cd d0 = m(0, 0), d1 = m(1, 1);
      // With c == b, the phase depends on b XOR a: for (a, b) = (0,0), (0,1), (1,0), (1,1), b
      // during the middle gate is 0, 1, 1, 0, giving d0, d1, d1, d0 at index 2*bit_a + bit_b.
      if (c == b) {
        out.push_back({Diag2Step{{d0, d1, d1, d0}, {a, b}}});
      } else {
        // When c is the control or an untouched qubit, the diagonal commutes with the CNOT and the
        // two CNOTs cancel, leaving only the one-qubit diagonal.
        out.push_back({Diag1Step{{d0, d1}, c}});
      }
      i += 3;
      continue;
    }
    if (qubit_count(g) == 1 && is_diagonal_2x2(g.matrix)) {
      out.push_back({Diag1Step{{g.matrix(0, 0), g.matrix(1, 1)}, g.node->qubits[0]}});
    } else if (qubit_count(g) == 2 && is_diagonal_4x4(g.matrix)) {
      out.push_back({Diag2Step{{g.matrix(0, 0), g.matrix(1, 1), g.matrix(2, 2), g.matrix(3, 3)},
                               {g.node->qubits[0], g.node->qubits[1]}}});
    } else {
      // Anything else stays a gate step that refers to the gate by its index instead of copying
      // its matrix.
      out.push_back({GateStep{i}});
    }
    ++i;
  }
  return out;
}

struct FusionMember {
  std::uint64_t qubit;
  std::array<cd, 4> m;  // row-major
};

// A step that can join a fusion group: a Diag1 or a Gate step on one qubit.
std::optional<FusionMember> fusion_member(const PlanStep& step, const std::vector<PlanGate>& gates) {
  if (const auto* d = std::get_if<Diag1Step>(&step.payload)) {
    // A one-qubit diagonal joins a group as the matrix [[p0, 0], [0, p1]].
    return FusionMember{d->qubit, {d->phases[0], cd(0.0, 0.0), cd(0.0, 0.0), d->phases[1]}};
  }
  if (const auto* g = std::get_if<GateStep>(&step.payload)) {
    KQ_CHECK(g->gate < gates.size(), "gate index {} out of range ({} gates)", g->gate, gates.size());
    const PlanGate& e = gates[g->gate];
    // Gate steps on two or more qubits end a fusion group.
    if (qubit_count(e) != 1) return std::nullopt;
    return FusionMember{e.node->qubits[0],
                        {at(e.matrix, 0, 0), at(e.matrix, 0, 1), at(e.matrix, 1, 0), at(e.matrix, 1, 1)}};
  }
  return std::nullopt;
}

// Stable insertion sort of the members by qubit (groups have at most 10 members).
void sort_fused_members(std::vector<FusionMember>& members) {
  // The qubits in a group are distinct, and one-qubit matrices on distinct qubits commute, so
  // reordering them by qubit keeps the group's product.
  for (std::size_t i = 1; i < members.size(); ++i) {
    for (std::size_t j = i; j > 0 && members[j - 1].qubit > members[j].qubit; --j) {
      std::swap(members[j - 1], members[j]);
    }
  }
}

// Greedy scan: from step i, gather consecutive members on distinct qubits, up to k of them.
// Example with k = 8: H(0), T(1), X(0) fuses H and T into a width-2 step, and X(0) then starts the
// next group. A k below 2 turns fusion off.
std::vector<PlanStep> fuse_one_qubit_runs(std::vector<PlanStep> steps, const std::vector<PlanGate>& gates,
                                          std::uint64_t k) {
  if (k < 2) return steps;
  std::vector<PlanStep> out;
  out.reserve(steps.size());
  std::vector<FusionMember> group;
  group.reserve(k);
  std::size_t i = 0;
  while (i < steps.size()) {
    group.clear();
    std::size_t j = i;
    // Here k is at most 10 from fuse_width_setting, which keeps the index t below qubit_slots' 10
    // entries.
    while (j < steps.size() && group.size() < k) {
      auto member = fusion_member(steps[j], gates);
      if (!member) break;
      const bool repeated = std::ranges::any_of(group, [&](const FusionMember& f) { return f.qubit == member->qubit; });
      if (repeated) break;
      group.push_back(*member);
      ++j;
    }
    // With fewer than two members, only step i is emitted, so the following steps are examined
    // again as the start of a group.
    if (group.size() < 2) {
      out.push_back(std::move(steps[i]));
      ++i;
      continue;
    }
    sort_fused_members(group);
    FusedStep fused;
    fused.width = static_cast<std::uint8_t>(group.size());
    fused.matrices.reserve(4 * group.size());
    for (std::size_t t = 0; t < group.size(); ++t) {
      fused.qubit_slots[t] = group[t].qubit;
      // The matrices are appended four per qubit in sorted order, so block t of `matrices` belongs
      // to qubit_slots[t].
      fused.matrices.insert(fused.matrices.end(), group[t].m.begin(), group[t].m.end());
    }
    out.push_back({std::move(fused)});
    // Resume at the step that ended the group, whether it was a non-member, a repeated qubit or
    // the width cap.
    i = j;
  }
  return out;
}

// The (control, target) pair of a Gate step that is a CNOT on two qubits.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cnot_of(const PlanStep& step,
                                                              const std::vector<PlanGate>& gates) {
  // Only gate steps can be CNOTs; any diagonal or fused step ends a CNOT run.
  const auto* g = std::get_if<GateStep>(&step.payload);
  if (g == nullptr) return std::nullopt;
  KQ_CHECK(g->gate < gates.size(), "gate index {} out of range ({} gates)", g->gate, gates.size());
  const PlanGate& e = gates[g->gate];
  if (!is_cnot(e) || qubit_count(e) != 2) return std::nullopt;
  return std::pair{e.node->qubits[0], e.node->qubits[1]};
}

// The qubits are pushed in increasing index order, which gives PermStep::touched its ascending
// order.
std::vector<std::uint64_t> marked_qubits(const std::vector<std::uint8_t>& marks) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t q = 0; q < marks.size(); ++q) {
    if (marks[q]) out.push_back(q);
  }
  return out;
}

// Takes maximal runs of consecutive two-qubit CNOT gate steps; a run of four or more becomes one
// PermStep, and shorter runs pass through unchanged. A run whose map is the identity is dropped
// outright: for example, CNOT(0, 1) four times emits nothing.
std::vector<PlanStep> cnot_runs_to_perms(std::vector<PlanStep> steps, const std::vector<PlanGate>& gates,
                                         std::uint64_t n) {
  std::vector<PlanStep> out;
  out.reserve(steps.size());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> run;
  std::size_t h = 0;
  while (h < steps.size()) {
    run.clear();
    std::size_t k = h;
    while (k < steps.size()) {
      auto cnot = cnot_of(steps[k], gates);
      if (!cnot) break;
      run.push_back(*cnot);
      ++k;
    }
    // A run shorter than four starting at h is also shorter from h + 1, so its remaining CNOTs
    // pass through one by one.
    if (run.size() < 4) {
      out.push_back(std::move(steps[h]));
      ++h;
      continue;
    }
    auto [columns, marks] = cnot_run_columns(run, n);
    bool identity = true;
    // The map is the identity when every column l equals the unit vector 2^l; the shift stays in
    // range because n is at most 24 here.
    for (std::uint64_t l = 0; l < n; ++l) identity = identity && columns[l] == (std::uint64_t{1} << l);
    if (!identity) {
      PermStep perm;
      perm.touched = marked_qubits(marks);
      // The tables are built before `columns` is moved into the step, since the move would leave
      // them reading an emptied vector.
      perm.tables = byte_tables(invert_columns(columns));
      perm.columns = std::move(columns);
      out.push_back({std::move(perm)});
    }
    // Skip past the whole run, whether it was replaced or dropped.
    h = k;
  }
  return out;
}

}  // namespace

// KQ_FUSE_K overrides the default: 0 maps to 1 (no fusion) and values above 10 are capped at 10.
// Without it, n below 20 gives 1, n of 20 to 22 gives 8, and larger n gives 6; for example, n = 21
// gives 8.
std::uint64_t fuse_width_setting(std::uint64_t n) {
  if (auto v = settings::number_if_set<"KQ_FUSE_K">()) return *v == 0 ? 1 : std::min<std::uint64_t>(*v, 10);
  if (n < 20) return 1;
  return n <= 22 ? 8 : 6;
}

bool perm_pass_enabled() { return settings::flag<"KQ_PERM">(); }

// The fusion width and the permutation flag are read from the settings once per call, and every
// pass receives the same `gates` because gate steps hold indices into it.
std::vector<PlanStep> plan_steps(const std::vector<PlanGate>& gates, std::uint64_t n) {
  const std::uint64_t k = fuse_width_setting(n);
  const bool perm = perm_pass_enabled();
  std::vector<PlanStep> steps = classify(gates);
  steps = fuse_one_qubit_runs(std::move(steps), gates, k);
  // When KQ_PERM is off or n exceeds 24, CNOT runs stay as individual gate steps.
  if (perm && n <= kMaxPermQubits) steps = cnot_runs_to_perms(std::move(steps), gates, n);
  // Diagonal folding and phase merging only rewrite this complete plan into a faster one.
  steps = fold_diagonal_runs(std::move(steps));
  return merge_phase_runs(std::move(steps), gates, n);
}

}  // namespace kq::plan
