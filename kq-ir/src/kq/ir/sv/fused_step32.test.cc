// The single-precision chunked Fused step against the procedure it replaced (K whole-state pair passes
// without folded diagonals, one gathered block at a time with them), bit for bit, on every
// kernel path.
#include "kq/ir/sv/fused_step32.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/sv/fused_reference32.test.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/fresh_process.test.h"

namespace kq::sv {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

plan::FusedStep random_step(const std::vector<std::uint64_t>& qubits, int stages, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1, 1), angle(-3.2, 3.2);
  plan::FusedStep f;
  f.width = static_cast<std::uint8_t>(qubits.size());
  std::copy(qubits.begin(), qubits.end(), f.qubit_slots.begin());
  // Entries of modulus below one keep values bounded through ten matrices.
  for (std::size_t e = 0; e < 4 * qubits.size(); ++e) f.matrices.push_back(cd(u(rng), u(rng)) * 0.7);
  for (int s = 0; s < stages; ++s) {
    FoldedDiag d;
    for (cd& p : d.phases) p = std::polar(1.0, angle(rng));
    d.pos_a = static_cast<std::uint8_t>(rng() % qubits.size());
    d.pos_b = static_cast<std::uint8_t>((d.pos_a + 1 + rng() % (qubits.size() - 1)) % qubits.size());
    (s % 2 == 0 ? f.pre : f.post).push_back(d);
  }
  return f;
}

// Widths 2..10 on consecutive qubits from 0 and from 3, and on scattered qubits with and
// without qubit 0; no stages, stages before only, and before and after; whole-state chunks,
// small gathered chunks and the step's own choice, serial and on four workers.
std::string compare_with_former_procedure() {
  test::ScopedWorkers four(4);
  std::mt19937_64 rng(0xf32c4a11);
  std::string errors;
  for (unsigned k = 2; k <= 10; ++k) {
    const unsigned n = k + 4;
    std::vector<std::uint64_t> low(k), high(k);
    for (unsigned i = 0; i < k; ++i) low[i] = i, high[i] = i + 3;
    auto scattered = [&](bool with_zero) {
      std::vector<std::uint64_t> all;
      for (std::uint64_t q = 1; q < n; ++q) all.push_back(q);
      std::shuffle(all.begin(), all.end(), rng);
      std::vector<std::uint64_t> q(all.begin(), all.begin() + (with_zero ? k - 1 : k));
      if (with_zero) q.push_back(0);
      std::sort(q.begin(), q.end());
      return q;
    };
    for (const auto& qubits : {low, high, scattered(true), scattered(false)}) {
      for (int stages : {0, 1, 3}) {
        const plan::FusedStep f = random_step(qubits, stages, rng);
        const std::vector<cf> in = test::random_values<cf>(std::size_t{1} << n, rng);
        std::vector<cf> want = in;
        reference::fused_step(f, want.data(), want.size());
        for (unsigned chunk_bits : {1U, k / 2 + 2, 40U}) {
          for (bool parallel : {false, true}) {
            std::vector<cf> got = in;
            apply_fused_step32_chunked(f, got.data(), got.size(), parallel, chunk_bits);
            if (!test::same_bits(got, want)) {
              errors += fmt::format("K={} qubits {} stages {} chunk bits {} parallel {}: first difference at {}; ", k,
                                    fmt::join(qubits, ","), stages, chunk_bits, parallel,
                                    test::first_difference(got, want));
            }
          }
        }
        std::vector<cf> got = in;
        apply_fused_step32(f, got.data(), got.size(), true);
        if (!test::same_bits(got, want)) errors += fmt::format("K={} step's own chunks differ; ", k);
      }
    }
  }
  return errors;
}

TEST(SinglePrecisionFusedStep, ChunksEqualTheFormerProcedureBitForBit) { EXPECT_EQ(compare_with_former_procedure(), ""); }

// The other kernel paths are process-wide decisions: each in a fresh process.
TEST(SinglePrecisionFusedStep, ChunksEqualTheFormerProcedureOnEveryPath) {
  for (const test::EnvList& env : {test::EnvList{{"KQ_NO_SIMD", "1"}}, test::EnvList{{"KQ_PAIR_V2_F32", "1"}}}) {
    test::expect_in_fresh_process(env, [] { return compare_with_former_procedure(); });
  }
}

TEST(SinglePrecisionFusedStep, StateShorterThanABlockIsUnchangedAndBadWidthsStop) {
  std::mt19937_64 rng(7);
  const plan::FusedStep f = random_step({0, 1, 2}, 1, rng);
  std::vector<cf> v{cf(0.5F, 0.25F), cf(-1, 0), cf(0, 1), cf(2, -2)};
  const std::vector<cf> in = v;
  apply_fused_step32(f, v.data(), v.size(), false);
  EXPECT_TRUE(test::same_bits(v, in));
  plan::FusedStep one = random_step({0, 1}, 0, rng);
  one.width = 1;
  EXPECT_THROW(apply_fused_step32(one, v.data(), v.size(), false), InternalFailure);
}

}  // namespace
}  // namespace kq::sv
