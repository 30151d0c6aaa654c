// The Fused step against the block-by-block kernel, and the step's own refusals; whole runs
// are compared with the dense reference in statevector_run.test.cc.
#include <gtest/gtest.h>

#include <random>

#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/kernels/fused_kernels.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/fused_step.h"

namespace kq::sv {
namespace {

using testing::ScopedEnv;

TEST(FusedStep, WidthOutOfRangeStops) {
  std::vector<std::complex<double>> amps(16, 1.0);
  for (std::vector<std::uint64_t> qubits : {std::vector<std::uint64_t>{}, {0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
    const std::vector<std::complex<double>> m(4 * qubits.size());
    EXPECT_EQ(test::stop_message([&] { apply_fused_block(amps.data(), amps.size(), qubits, m, {}, {}, false); }),
              "internal error: entered unreachable code: fused block size out of range")
        << qubits.size();
  }
}

TEST(FusedStep, StateShorterThanABlockIsUnchanged) {
  std::vector<std::complex<double>> amps{{1, 2}, {3, 4}};
  const std::vector<std::uint64_t> qubits{0, 1};
  const std::vector<std::complex<double>> x{0, 1, 1, 0, 0, 1, 1, 0};
  apply_fused_block(amps.data(), amps.size(), qubits, x, {}, {}, false);
  EXPECT_EQ(amps, (std::vector<std::complex<double>>{{1, 2}, {3, 4}}));
}

TEST(FusedStep, FoldedStagesActBeforeAndAfter) {
  // X on both qubits of |00> gives |11>; a CZ-like stage before the matrices sees |00> and
  // does nothing, the same stage after them negates |11>.
  const std::vector<std::uint64_t> qubits{0, 1};
  const std::vector<std::complex<double>> x{0, 1, 1, 0, 0, 1, 1, 0};
  const std::vector<FoldedDiag> stage{FoldedDiag{{1, 1, 1, -1}, 0, 1}};
  for (bool before : {true, false}) {
    std::vector<std::complex<double>> amps(4, 0.0);
    amps[0] = 1;
    apply_fused_block(amps.data(), amps.size(), qubits, x, before ? stage : std::vector<FoldedDiag>{},
                      before ? std::vector<FoldedDiag>{} : stage, false);
    EXPECT_EQ(amps[3], std::complex<double>(before ? 1.0 : -1.0, 0.0)) << before;
  }
}


// A whole step on a state large enough to split into chunks, serially and on four workers,
// against the single-block kernel run block by block: the same bits for near, far and
// mixed block qubits, with and without folded stages.
TEST(FusedStep, ChunkedStepMatchesBlockByBlock) {
  ScopedEnv env = testing::clean_env();
  test::ScopedWorkers four(4);
  std::mt19937_64 rng(0xc4a7c);
  const std::uint64_t n = 17;
  std::vector<std::complex<double>> in(std::uint64_t{1} << n);
  std::normal_distribution<double> normal;
  for (auto& a : in) a = {normal(rng), normal(rng)};
  struct Case {
    std::vector<std::uint64_t> qubits;
    bool stages;
  };
  const Case cases[] = {{{0, 1}, true},          {{3, 4}, false},         {{2, 16}, true},
                        {{5, 9, 12, 16}, false}, {{0, 7, 15}, true},      {{11, 12, 13, 14, 15, 16}, true},
                        {{0, 2, 4, 6, 8, 10, 12, 13, 15, 16}, false}};
  for (const auto& c : cases) {
    const std::size_t k = c.qubits.size();
    std::vector<std::complex<double>> matrices;
    for (std::size_t i = 0; i < k; ++i) {
      const Matrix u = testing::random_unitary(rng, 2);
      matrices.insert(matrices.end(), {u(0, 0), u(0, 1), u(1, 0), u(1, 1)});
    }
    std::vector<FoldedDiag> pre, post;
    if (c.stages) {
      const auto phase = [&] { return std::polar(1.0, normal(rng)); };
      pre.push_back(FoldedDiag{{phase(), phase(), phase(), phase()}, 0, static_cast<std::uint8_t>(k - 1)});
      post.push_back(FoldedDiag{{phase(), phase(), phase(), phase()}, 1, 1});
    }
    std::vector<std::uint64_t> masks;
    for (std::uint64_t q : c.qubits) masks.push_back(std::uint64_t{1} << q);
    const FusedContext ctx = make_fused_context(masks, matrices, pre, post);
    auto want = in;
    for (std::uint64_t b = 0; b < (in.size() >> k); ++b) {
      switch (k) {
        case 2: fused_block_kernel_k2(ctx, want.data(), b); break;
        case 3: fused_block_kernel_k3(ctx, want.data(), b); break;
        case 4: fused_block_kernel_k4(ctx, want.data(), b); break;
        case 6: fused_block_kernel_k6(ctx, want.data(), b); break;
        case 10: fused_block_kernel_k10(ctx, want.data(), b); break;
        default: FAIL() << "width " << k;
      }
    }
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "K=" << k << " first qubit " << c.qubits[0] << " parallel=" << parallel);
      auto v = in;
      apply_fused_block(v.data(), v.size(), c.qubits, matrices, pre, post, parallel);
      EXPECT_EQ(test::first_difference(v, want), -1);
    }
  }
}

}  // namespace
}  // namespace kq::sv
