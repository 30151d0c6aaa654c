#include "kq/ir/dm/noisy_run.h"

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

// Runs the actions on rho, keeping the time of the one- and two-qubit passes.
class Driver {
 public:
  Driver(const NoiseModel& noise, std::uint64_t n)
      : touch_(noise.placement == NoisePlacement::Touch), qubit_(qubit_channels(noise, n)),
        pair_(pair_channels(noise)) {}

  void run(DensityData& rho, const DmAction& a) {
    rho_ = &rho;
    if (a.n_qubits == 1) {
      one_qubit(a);
    } else {
      two_qubit(a);
    }
  }

  void flush() {
    const Stopwatch sw;
    if (pending_count_ == 1) {
      simd::dm_apply_1q_superop(data(), len(), pending_[0].qubit, pending_[0].superop);
    } else if (pending_count_ == 2) {
      simd::dm_apply_1q_superop_pair(data(), len(), pending_[0].qubit, pending_[0].superop, pending_[1].qubit,
                                     pending_[1].superop);
    }
    pending_count_ = 0;
    times_.sum_1q += sw.elapsed_seconds();
  }

  /// Applies what is still pending to `rho` (the run's state, moved since the last action).
  void finish(DensityData& rho) {
    rho_ = &rho;
    flush();
  }

  const SweepTimes& times() const { return times_; }

 private:
  struct Pending {
    std::uint64_t qubit = 0;
    Superop1q superop{};
  };

  std::complex<double>* data() { return rho_->data(); }
  std::uint64_t len() const { return rho_->size(); }

  void one_qubit(const DmAction& a) {
    const std::uint64_t q = a.qubits[0];
    const std::optional<Superop1q>& noise = qubit_[q];
    if (!noise && a.kind == DmActionKind::Gate) {
      flush();
      const Stopwatch sw;
      simd::dm_apply_1q_unitary(data(), len(), q, a.u1);
      times_.sum_1q += sw.elapsed_seconds();
      return;
    }
    if (!noise && a.kind == DmActionKind::Identity) return;
    Superop1q s = action_superop_1q(a);
    if (noise) s = compose(*noise, s);
    if (pending_count_ == 1 && pending_[0].qubit == q) flush();
    pending_[pending_count_++] = {q, s};
    if (pending_count_ == 2) flush();
  }

  void two_qubit(const DmAction& a) {
    flush();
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
    const Stopwatch sw;
    if (s) {
      simd::dm_apply_2q_superop(data(), len(), qa, qb, *s);
    } else {
      simd::dm_apply_2q_unitary(data(), len(), qa, qb, a.u2);
    }
    times_.sum_2q += sw.elapsed_seconds();
  }

  DensityData* rho_ = nullptr;  // the run's state, set by run()
  bool touch_;
  std::vector<std::optional<Superop1q>> qubit_;
  std::vector<PairChannel> pair_;
  Pending pending_[2];
  int pending_count_ = 0;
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
