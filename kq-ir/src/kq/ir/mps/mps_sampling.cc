/*
 * Draws measurement outcomes from an MPSState site by site, from site 0 up. Each ShotRunner
 * carries a row vector over the current bond: the amplitude conditioned on the bits drawn so far.
 * At each site it picks a bit from the relative squared weights of the two blocks and writes it
 * into a key string. `sample` runs shots in rounds on the pool, each chunk writing its own partial
 * histogram, and merges them at the end. It looks for an interrupt only between rounds.
 * `sample_mps` canonicalises before sampling because the weights are conditional probabilities
 * only on a right-canonical state.
 */
#include "kq/ir/mps/mps_sampling.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/mps/mps_evolution.h"
#include "kq/ir/mps/mps_readout.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;
using Row = Eigen::Matrix<Complex, 1, Eigen::Dynamic>;

// Buffers of one worker, sized once for the widest bond and reused across shots.
class ShotRunner {
 public:
  ShotRunner(const MPSState& state, KeyOrder order) : state_(state), key_(state.n_qubits(), '0') {
    Index widest = 1;
    // The buffers are sized by the widest left or right bond, so every head() below fits.
    for (const Matrix& t : state.tensors()) widest = std::max({widest, t.rows() / 2, t.cols()});
    v_.resize(widest);
    x0_.resize(widest);
    x1_.resize(widest);
    const std::uint64_t n = state.n_qubits();
    position_.resize(n);
    for (std::uint64_t s = 0; s < n; ++s) {
      // Key character of site s. For ByQubit it is n-1 minus the site's qubit, so qubit 0 is the
      // last character. Example: n = 3 with qubit 2 on site 0 gives position 0.
      position_[s] = n - 1 - (order == KeyOrder::ByQubit ? state.inv_perm()[s] : s);
    }
  }

  void run(std::uint64_t seed, ShotHistogram& counts) {
    ChaCha12Rng rng(seed);
    Index width = 1;
    // The first vector is [1], matching site 0's left bond of 1.
    v_[0] = 1.0;
    for (std::uint64_t s = 0; s < state_.n_qubits(); ++s) {
      const Matrix& t = state_.tensors()[s];
      const Index dl = t.rows() / 2, dr = t.cols();
      auto v = v_.head(width);
      auto x0 = x0_.head(dr);
      auto x1 = x1_.head(dr);
      double p0 = 0.5;
      // A site with no columns keeps p0 at 0.5.
      if (dr > 0) {
        x0.noalias() = v * t.topRows(dl);
        x1.noalias() = v * t.bottomRows(dl);
        const double w0 = x0.squaredNorm(), w1 = x1.squaredNorm();
        // With right-canonical sites to the right, |v A_b|^2 is proportional to the conditional
        // probability of bit b. Weights summing to 1e-30 or less fall back to 0.5.
        if (w0 + w1 > 1e-30) p0 = w0 / (w0 + w1);
      }
      const double u = rng.next_f64();
      // Example: p0 0.7 and u 0.8 give bit 1. The test also sends a NaN p0 to 1.
      const bool one = !(p0 > u);
      key_[position_[s]] = one ? '1' : '0';
      width = dr;
      v_.head(width) = one ? x1 : x0;
      // Renormalising keeps v from shrinking over many sites; a norm of 1e-12 or less is left as
      // it is.
      const double norm = v_.head(width).norm();
      if (norm > 1e-12) v_.head(width) *= 1.0 / norm;
    }
    // key_ is reused, and every site rewrites its character on each shot.
    ++counts[key_];
  }

 private:
  const MPSState& state_;
  std::string key_;
  std::vector<std::uint64_t> position_;
  Row v_, x0_, x1_;
};

// Shots per worker between two looks at the interrupt check: about 1e8 flops.
std::uint64_t shots_per_round(const MPSState& state) {
  // Per-shot cost of 16 per tensor entry, starting at 1. Example: 62500 entries give about 1e6
  // flops, so 99 shots per worker per round, clamped to [1, 4096].
  double flops = 1.0;
  for (const Matrix& t : state.tensors()) flops += 16.0 * static_cast<double>(t.rows()) * static_cast<double>(t.cols());
  return static_cast<std::uint64_t>(std::clamp(1e8 / flops, 1.0, 4096.0));
}

}  // namespace

std::expected<ShotHistogram, Error> sample(const MPSState& state, std::uint64_t shots, std::uint64_t seed,
                                           KeyOrder order, ErrorKind kind) {
  ShotHistogram counts;
  // Zero shots return an empty histogram, even on zero qubits.
  if (shots == 0) return counts;
  if (state.n_qubits() == 0) {
    counts[""] = shots;
    return counts;
  }
  if (auto ok = check_finite(state, kind); !ok) return std::unexpected(std::move(ok.error()));
  const std::uint64_t workers = static_cast<std::uint64_t>(pool::worker_count());
  const std::uint64_t per_worker = shots_per_round(state);
  std::vector<ShotHistogram> partial(workers);
  for (std::uint64_t done = 0; done < shots;) {
    // Each round gives every worker up to per_worker shots.
    const std::uint64_t round = std::min(shots - done, per_worker * workers);
    // Shot i draws from seed + i, so the split only balances the load.
    const std::uint64_t grain = (round + workers - 1) / workers;
    pool::for_each_range(round, grain, [&](std::uint64_t lo, std::uint64_t hi) {
      ShotRunner runner(state, order);
      // The shot's global index is done + i, so its seed does not depend on the split.
      for (std::uint64_t i = lo; i < hi; ++i) runner.run(seed + done + i, partial[lo / grain]);
    });
    done += round;
    // The interrupt is read only between rounds and only while shots remain.
    if (done < shots && interrupt_pending()) return fail(ErrorKind::Interrupted, "interrupted");
  }
  counts = std::move(partial[0]);
  for (std::uint64_t w = 1; w < workers; ++w) {
    for (auto& [key, c] : partial[w]) counts[key] += c;
  }
  return counts;
}

std::expected<ShotHistogram, Error> sample_mps(const QuantumDAG& circuit, std::uint64_t bond_dim,
                                               std::uint64_t shots, std::uint64_t seed) {
  auto state = evolve_mps(circuit, bond_dim);
  if (!state) return std::unexpected(std::move(state.error()));
  // Canonicalising meets sample's precondition of right-canonical sites 1..n-1.
  canonicalize(*state);
  return sample(*state, shots, seed, KeyOrder::ByQubit, ErrorKind::Value);
}

}  // namespace kq::mps
