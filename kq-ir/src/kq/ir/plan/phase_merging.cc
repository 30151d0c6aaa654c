/*
 * Replaces a run of diagonal steps by one PhaseStep, holding a global angle, one linear angle per
 * qubit and an n-by-n quadratic table, when the run is long enough and every factor has unit
 * modulus. merge_phase_runs gathers diagonal steps into a pending run and marks their qubits. It
 * flushes the run only when a non-diagonal step touches a marked qubit, so steps on other qubits
 * are emitted ahead of the run. The minimum run length comes from KQ_MERGE_MIN_RUN or from the
 * qubit and worker counts.
 */
#include "kq/ir/plan/phase_merging.h"

#include <cmath>
#include <complex>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/setting_table.h"

namespace kq::plan {
namespace {

using cd = std::complex<double>;

constexpr double kUnitTolerance = 1e-9;

bool unit_modulus(cd z) { return std::abs(std::hypot(z.real(), z.imag()) - 1.0) < kUnitTolerance; }

double angle(cd z) { return std::atan2(z.imag(), z.real()); }

// Adds the run's factors into a phase polynomial; false when some factor is not a phase.
// The order of every operation is fixed: it decides the last bits of the coefficients.
bool accumulate(const std::vector<PlanStep>& pending, std::uint64_t n, PhaseStep& phase) {
  double g = 0.0;
  for (const PlanStep& s : pending) {
    if (const auto* d = std::get_if<Diag1Step>(&s.payload)) {
      // A factor off the unit circle has no pure angle, so the whole run is refused and kept as
      // steps.
      if (!unit_modulus(d->phases[0]) || !unit_modulus(d->phases[1])) return false;
      const double p0 = angle(d->phases[0]), p1 = angle(d->phases[1]);
      const std::uint64_t q = d->qubit;
      // A Diag1 factor is e^{i p0} times e^{i (p1 - p0) x_q}, so p0 goes to the global angle and
      // the difference to the qubit's linear term.
      g = g + p0;
      phase.linear[q] = (p1 - p0) + phase.linear[q];
    } else {
      const auto& d2 = std::get<Diag2Step>(s.payload);
      for (const cd& z : d2.phases) {
        if (!unit_modulus(z)) return false;
      }
      const double p0 = angle(d2.phases[0]), p1 = angle(d2.phases[1]);
      const double p2 = angle(d2.phases[2]), p3 = angle(d2.phases[3]);
      const auto [a, b] = d2.qubits;
      g = g + p0;
      phase.linear[a] = (p2 - p0) + phase.linear[a];
      phase.linear[b] = (p1 - p0) + phase.linear[b];
      // The phase at bits (x_a, x_b) is p[2 x_a + x_b] = p0 + (p2 - p0) x_a + (p1 - p0) x_b + c
      // x_a x_b. For phases 1, i, -1, -i the angles are 0, pi/2, pi and -pi/2, giving c = -2pi,
      // and x_a = x_b = 1 sums to -pi/2.
      const double c = p0 + ((p3 - p2) - p1);
      // c is added to both symmetric entries of the pair.
      phase.quadratic[a * n + b] = phase.quadratic[a * n + b] + c;
      phase.quadratic[b * n + a] = phase.quadratic[b * n + a] + c;
    }
  }
  phase.global_phase = g;
  return true;
}

}  // namespace

std::uint64_t default_merge_min_run(std::uint64_t n, int workers) {
  // Runs need at least 32 steps below 20 qubits or with one worker, 28 with two or three workers
  // and 15 with more.
  if (n < 20 || workers <= 1) return 32;
  return workers <= 3 ? 28 : 15;
}

std::uint64_t merge_min_run_setting(std::uint64_t n) {
  // A set value below 3 becomes 2, so a lone diagonal step is never merged.
  if (auto v = settings::number_if_set<"KQ_MERGE_MIN_RUN">()) return *v >= 3 ? *v : 2;
  // Below 20 qubits, one worker is passed, which gives the default of 32.
  return default_merge_min_run(n, n < 20 ? 1 : pool::worker_count());
}

void flush_diagonal_run(std::uint64_t min_run, std::uint64_t n, std::vector<PlanStep>& out,
                        std::vector<PlanStep>& pending, std::vector<std::uint8_t>& marks) {
  if (pending.empty()) return;
  bool merged = false;
  if (pending.size() >= min_run) {
    PhaseStep phase;
    phase.linear.assign(n, 0.0);
    phase.quadratic.assign(n * n, 0.0);
    phase.n_qubits = n;
    // accumulate only reads `pending`, so a refused run is still intact for the fallback; the
    // partly filled PhaseStep is discarded.
    if (accumulate(pending, n, phase)) {
      out.push_back({std::move(phase)});
      merged = true;
    }
  }
  if (!merged) {
    for (PlanStep& s : pending) out.push_back(std::move(s));
  }
  pending.clear();
  // The run is gone, so no qubit blocks later steps until a new diagonal step marks it.
  std::fill(marks.begin(), marks.end(), std::uint8_t{0});
}

std::vector<PlanStep> merge_phase_runs(std::vector<PlanStep> steps, const std::vector<PlanGate>& gates,
                                       std::uint64_t n) {
  const std::uint64_t min_run = merge_min_run_setting(n);
  std::vector<PlanStep> out;
  // The one extra slot leaves room for a merged PhaseStep when all input steps were diagonal.
  out.reserve(steps.size() + 1);
  std::vector<PlanStep> pending;
  std::vector<std::uint8_t> marks(n, 0);
  for (PlanStep& s : steps) {
    const bool diagonal = s.kind() == StepKind::Diag1 || s.kind() == StepKind::Diag2;
    const std::vector<std::uint64_t> qubits = s.qubits(gates, n);
    if (diagonal) {
      for (std::uint64_t q : qubits) {
        KQ_CHECK(q < n, "diagonal step on qubit {} of {}", q, n);
        marks[q] = 1;
      }
      pending.push_back(std::move(s));
      continue;
    }
    bool shares = false;
    for (std::uint64_t q : qubits) {
      KQ_CHECK(q < n, "step on qubit {} of {}", q, n);
      shares = shares || marks[q] != 0;
    }
    // A step sharing no marked qubit acts on other qubits, so it can be emitted ahead of the run
    // without changing the result.
    if (shares) flush_diagonal_run(min_run, n, out, pending, marks);
    out.push_back(std::move(s));
  }
  // A run still pending at the end of the list is flushed here.
  flush_diagonal_run(min_run, n, out, pending, marks);
  return out;
}

}  // namespace kq::plan
