// The shape decision of Fused steps and the step's own refusals; the shapes' results are
// compared with each other and with the dense reference in statevector_run.test.cc.
#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/sv/fused_step.h"
#include "kq/ir/sv/sv_testing.test.h"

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

}  // namespace
}  // namespace kq::sv
