// The shape decision of Fused steps and the step's own refusals; the shapes' results are
// compared with each other and with the dense reference in statevector_run.test.cc.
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

std::vector<std::uint64_t> masks_of(std::initializer_list<std::uint64_t> qubits) {
  std::vector<std::uint64_t> m;
  for (std::uint64_t q : qubits) m.push_back(std::uint64_t{1} << q);
  return m;
}

TEST(FusedStep, TileDecision) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> masks;
    std::size_t pre, post;
    std::uint64_t n;
    std::optional<std::string> tile_switch, groups;
    bool tiled;
    std::uint64_t tile;
  };
  const Case cases[] = {
      {"LowBlockOn20", masks_of({0, 1, 2}), 0, 0, 20, {}, {}, true, 64},
      {"LimitedBy2f", masks_of({3, 4}), 0, 0, 10, {}, {}, true, 8},
      {"StagesNeedQubit0", masks_of({3, 4}), 1, 0, 10, {}, {}, false, 0},
      {"StagesAtQubit0", masks_of({0, 1}), 1, 2, 10, {}, {}, true, 64},
      {"NotConsecutive", masks_of({0, 5}), 0, 0, 10, {}, {}, false, 0},
      {"HighBlockStillTiles", masks_of({12, 13}), 0, 0, 20, {}, {}, true, 64},
      {"SwitchOff", masks_of({0, 1}), 0, 0, 10, "0", {}, false, 0},
      {"SwitchNotTrimmed", masks_of({0, 1}), 0, 0, 10, " 0", {}, true, 64},
      {"SwitchTwoZeros", masks_of({0, 1}), 0, 0, 10, "00", {}, true, 64},
      {"GroupsZero", masks_of({0, 1}), 0, 0, 10, {}, "0", false, 1},
      {"GroupsOne", masks_of({0, 1}), 0, 0, 10, {}, "1", false, 1},
      {"GroupsRoundUp", masks_of({0, 1}), 0, 0, 10, {}, "3", true, 4},
      {"GroupsCappedForK10", masks_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, 0, 20, {}, "100", true, 64},
      {"GroupsTrimmed", masks_of({0, 1}), 0, 0, 12, {}, " +32\t", true, 32},
      {"GroupsMalformed", masks_of({0, 1}), 0, 0, 12, {}, "4x", true, 64},
      {"GroupsNegative", masks_of({0, 1}), 0, 0, 12, {}, "-4", true, 64},
      {"GroupsAbove2To63", masks_of({0, 1}), 0, 0, 12, {}, "9223372036854775809", false, 0},
      {"LimitedByBlockCount", masks_of({0, 1, 2}), 0, 0, 7, {}, {}, true, 16},
      {"SingleBlock", masks_of({0, 1}), 0, 0, 2, {}, {}, false, 1},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_FUSED_TILE", c.tile_switch}, {"KQ_TILE_GROUPS", c.groups}};
    const TileDecision d = fused_tile_groups(c.masks, c.pre, c.post, std::uint64_t{1} << c.n);
    EXPECT_EQ(d.tiled, c.tiled) << c.name;
    if (c.tiled || c.tile != 0) {
      EXPECT_EQ(d.tile, c.tile) << c.name;
    }
  }
}

TEST(FusedStep, BandedConfig) {
  struct Case {
    std::optional<std::string> min_bit, groups;
    std::uint32_t want_bit;
    std::uint64_t want_groups;
  };
  const Case cases[] = {
      {{}, {}, 12, 8},      {"0", "0", 0, 1},   {"64", "3", 64, 3}, {"4294967296", "+16", 12, 16},
      {" 7 ", "x", 7, 8},   {"4294967295", "18446744073709551615", 4294967295u, 18446744073709551615u},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_BANDED_MIN_BIT", c.min_bit}, {"KQ_BAND_GROUPS", c.groups}};
    const BandedConfig cfg = banded_config();
    EXPECT_EQ(cfg.min_bit, c.want_bit) << c.min_bit.value_or("<unset>");
    EXPECT_EQ(cfg.groups, c.want_groups) << c.groups.value_or("<unset>");
  }
}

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
  ScopedEnv env{{"KQ_FUSED_TILE", std::nullopt}, {"KQ_BANDED_MIN_BIT", std::nullopt}};
  std::vector<std::complex<double>> amps{{1, 2}, {3, 4}};
  const std::vector<std::uint64_t> qubits{0, 1};
  const std::vector<std::complex<double>> x{0, 1, 1, 0, 0, 1, 1, 0};
  apply_fused_block(amps.data(), amps.size(), qubits, x, {}, {}, false);
  EXPECT_EQ(amps, (std::vector<std::complex<double>>{{1, 2}, {3, 4}}));
}

TEST(FusedStep, FoldedStagesActBeforeAndAfter) {
  // X on both qubits of |00> gives |11>; a CZ-like stage before the matrices sees |00> and
  // does nothing, the same stage after them negates |11>.
  for (const char* tile : {"0", "1"}) {
    ScopedEnv env{{"KQ_FUSED_TILE", tile}, {"KQ_BANDED_MIN_BIT", std::nullopt}};
    const std::vector<std::uint64_t> qubits{0, 1};
    const std::vector<std::complex<double>> x{0, 1, 1, 0, 0, 1, 1, 0};
    const std::vector<FoldedDiag> stage{FoldedDiag{{1, 1, 1, -1}, 0, 1}};
    for (bool before : {true, false}) {
      std::vector<std::complex<double>> amps(4, 0.0);
      amps[0] = 1;
      apply_fused_block(amps.data(), amps.size(), qubits, x, before ? stage : std::vector<FoldedDiag>{},
                        before ? std::vector<FoldedDiag>{} : stage, false);
      EXPECT_EQ(amps[3], std::complex<double>(before ? 1.0 : -1.0, 0.0)) << tile << before;
    }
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
