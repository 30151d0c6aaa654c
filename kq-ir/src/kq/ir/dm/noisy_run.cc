#include "kq/ir/dm/noisy_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/base/timer.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/dm_actions.h"
#include "kq/ir/dm/dm_kernels.h"

namespace kq::dm {
namespace {

// The composed channels of each qubit below n, in list order (none: no channel).
std::vector<std::optional<Superop1q>> qubit_channels(const NoiseModel& noise, std::uint64_t n) {
  std::vector<std::optional<Superop1q>> out(n);
  for (const QubitNoiseChannel& ch : noise.one_qubit) {
    if (ch.qubit >= n) continue;
    const Superop1q s = superop_from_kraus_1q(ch.operators);
    out[ch.qubit] = out[ch.qubit] ? compose(s, *out[ch.qubit]) : s;
  }
  return out;
}

struct PairChannel {
  std::optional<std::array<std::uint64_t, 2>> target;
  Superop2q superop;
};

std::vector<PairChannel> pair_channels(const NoiseModel& noise) {
  std::vector<PairChannel> out;
  out.reserve(noise.two_qubit.size());
  for (const PairNoiseChannel& ch : noise.two_qubit) out.push_back({ch.target, superop_from_kraus_2q(ch.operators)});
  return out;
}

// Runs the actions on rho as kernel steps, keeping the time of the one- and two-qubit
// passes. Steps are held back while they fit one block run (dm_apply_steps), so a run of
// operations on a few qubits costs one pass; the bits are those of the steps applied one
// by one, in order.
class Driver {
 public:
  Driver(const NoiseModel& noise, std::uint64_t n)
      : touch_(noise.placement == NoisePlacement::Touch), qubit_(qubit_channels(noise, n)),
        pair_(pair_channels(noise)) {
    matrices_.reserve(kRunSteps);
    steps_.reserve(kRunSteps);
  }

  void run(DensityData& rho, const DmAction& a) {
    rho_ = &rho;
    if (a.n_qubits == 1) {
      one_qubit(a);
    } else {
      two_qubit(a);
    }
  }

  /// Applies what is still held back to `rho` (the run's state, moved since the last action).
  void finish(DensityData& rho) {
    rho_ = &rho;
    flush();
  }

  const SweepTimes& times() const { return times_; }

 private:
  // Longest run held back; bounds the matrices kept.
  static constexpr std::size_t kRunSteps = 64;

  // The run's time goes to sum_2q when it holds a two-qubit step, else to sum_1q.
  void flush() {
    if (steps_.empty()) return;
    const Stopwatch sw;
    simd::dm_apply_steps(rho_->data(), rho_->size(), steps_);
    (has_2q_ ? times_.sum_2q : times_.sum_1q) += sw.elapsed_seconds();
    steps_.clear();
    matrices_.clear();
    n_run_qubits_ = 0;
    has_2q_ = false;
  }

  bool in_run(std::uint64_t q) const {
    const auto end = run_qubits_.begin() + n_run_qubits_;
    return std::find(run_qubits_.begin(), end, q) != end;
  }

  // Holds the step back, after applying the run first when the step would take it past a
  // block or past its step limit.
  template <std::size_t N>
  void push(simd::DmStepKind kind, std::uint64_t a, std::uint64_t b, const std::array<cplx, N>& m) {
    const bool two = kind == simd::DmStepKind::Unitary2q || kind == simd::DmStepKind::Superop2q;
    const unsigned fresh = (in_run(a) ? 0 : 1) + (two && !in_run(b) ? 1 : 0);
    const std::size_t limit = std::min(kRunSteps, simd::dm_run_step_limit(rho_->size()));
    if (steps_.size() >= limit || n_run_qubits_ + fresh > simd::kDmBlockQubits) flush();
    if (!in_run(a)) run_qubits_[n_run_qubits_++] = a;
    if (two && !in_run(b)) run_qubits_[n_run_qubits_++] = b;
    has_2q_ = has_2q_ || two;
    std::array<cplx, 256>& slot = matrices_.emplace_back();
    std::copy(m.begin(), m.end(), slot.begin());
    steps_.push_back({kind, a, b, slot.data()});
  }

  void one_qubit(const DmAction& a) {
    const std::uint64_t q = a.qubits[0];
    const std::optional<Superop1q>& noise = qubit_[q];
    if (!noise && a.kind == DmActionKind::Gate) return push(simd::DmStepKind::Unitary1q, q, 0, a.u1);
    if (!noise && a.kind == DmActionKind::Identity) return;
    Superop1q s = action_superop_1q(a);
    if (noise) s = compose(*noise, s);
    push(simd::DmStepKind::Superop1q, q, 0, s);
  }

  void two_qubit(const DmAction& a) {
    const std::uint64_t qa = a.qubits[0], qb = a.qubits[1];
    std::optional<Superop2q> s;
    auto fold = [&](const Superop2q& later) { s = compose(later, s ? *s : superop_of_2q(a.u2)); };
    if (touch_) {
      if (qubit_[qa]) fold(embed_superop_1q(*qubit_[qa], true));
      if (qubit_[qb]) fold(embed_superop_1q(*qubit_[qb], false));
    }
    for (const PairChannel& ch : pair_) {
      if (!ch.target || ((*ch.target)[0] == qa && (*ch.target)[1] == qb)) fold(ch.superop);
    }
    if (s) {
      push(simd::DmStepKind::Superop2q, qa, qb, *s);
    } else {
      push(simd::DmStepKind::Unitary2q, qa, qb, a.u2);
    }
  }

  DensityData* rho_ = nullptr;  // the run's state, set by run()
  bool touch_;
  std::vector<std::optional<Superop1q>> qubit_;
  std::vector<PairChannel> pair_;
  // The run held back: its steps, their matrices (reserved, so the steps' pointers hold),
  // its distinct qubits and whether it holds a two-qubit step.
  std::vector<simd::DmStep> steps_;
  std::vector<std::array<cplx, 256>> matrices_;
  std::array<std::uint64_t, simd::kDmBlockQubits> run_qubits_{};
  unsigned n_run_qubits_ = 0;
  bool has_2q_ = false;
  SweepTimes times_;
};

}  // namespace

bool dm_trace_requested() { return settings::flag<"KQ_DM_TRACE">(); }

void write_trace_line(const std::string& line) {
  const bool ok = std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
  KQ_CHECK(ok, "writing the density-matrix trace to standard error failed");
}

std::expected<DensityData, Error> simulate_dm_noisy_core(const QuantumDAG& circuit, const NoiseModel& noise) {
  const bool trace = dm_trace_requested();
  const std::uint64_t n = circuit.n_qubits();
  check_density_capacity(n);  // before the per-qubit noise table is sized
  Driver driver(noise, n);
  auto rho = run_density_actions(circuit, [&](DensityData& r, const DmAction& a) { driver.run(r, a); });
  if (!rho) return rho;
  driver.finish(*rho);
  if (trace) {
    write_trace_line(fmt::format("KQ_DM_TRACE sweeps sum_1q={:.2f}ms sum_2q={:.2f}ms\n",
                                 driver.times().sum_1q * 1e3, driver.times().sum_2q * 1e3));
  }
  return rho;
}

}  // namespace kq::dm
