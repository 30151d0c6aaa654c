/*
 * Checks that every table name is unique and starts with KQ_. Also checks that flag and number
 * settings read on every call follow their rule as ScopedEnv changes the environment between
 * calls.
 */
#include "kq/ir/base/setting_table.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kq/ir/base/scoped_env.test.h"

namespace kq::settings {
namespace {

using kq::testing::ScopedEnv;

TEST(SettingTable, NamesAreUniqueKqNames) {
  std::set<std::string_view> seen;
  for (const Setting& s : kSettings) {
    EXPECT_TRUE(s.name.starts_with("KQ_")) << s.name;
    // insert gives false in .second when the name is already in the set.
    EXPECT_TRUE(seen.insert(s.name).second) << s.name << " is declared twice";
  }
}

// Settings read on every call follow their rule and see each change of the environment.
TEST(SettingTable, EveryCallSettingsFollowTheirRule) {
  struct FlagCase {
    std::optional<std::string> value;
    bool perm, plan_dump;
  };
  // KQ_PERM (OffWhenZero) is off only for exactly "0", so " 0" and "" leave it on. KQ_PLAN_DUMP
  // (Present) is on for any value, the empty one included.
  for (const FlagCase& c : {FlagCase{std::nullopt, true, false}, FlagCase{"0", false, true}, FlagCase{"", true, true},
                            FlagCase{" 0", true, true}}) {
    ScopedEnv env{{"KQ_PERM", c.value}, {"KQ_PLAN_DUMP", c.value}};
    EXPECT_EQ(flag<"KQ_PERM">(), c.perm) << c.value.value_or("unset");
    EXPECT_EQ(flag<"KQ_PLAN_DUMP">(), c.plan_dump) << c.value.value_or("unset");
  }
  struct NumberCase {
    std::optional<std::string> value;
    std::uint64_t perm_pf;
    std::optional<std::uint64_t> fuse_k, capped;
  };
  // The same row with its numbers capped at 2^32 - 1: a number above the cap reads as unset.
  constexpr Setting capped{"KQ_PERM_PF", Rule::TrimmedNumber, When::EveryCall, 32, UINT32_MAX};
  // " 7\t" trims to 7 for both trimmed settings. 4294967296 is 2^32, one above the cap, so only
  // the capped row refuses it. "x" gives KQ_PERM_PF its fallback 32 and the other two nullopt.
  for (const NumberCase& c : {NumberCase{std::nullopt, 32, std::nullopt, std::nullopt}, NumberCase{" 7\t", 7, 7, 7},
                              NumberCase{"4294967296", 4294967296u, 4294967296u, std::nullopt},
                              NumberCase{"x", 32, std::nullopt, std::nullopt}}) {
    ScopedEnv env{{"KQ_PERM_PF", c.value}, {"KQ_FUSE_K", c.value}};
    EXPECT_EQ(number<"KQ_PERM_PF">(), c.perm_pf) << c.value.value_or("unset");
    EXPECT_EQ(number_if_set<"KQ_FUSE_K">(), c.fuse_k) << c.value.value_or("unset");
    // capped is not in the table, so it goes straight to read_number rather than through the name
    // lookup.
    EXPECT_EQ(read_number(capped), c.capped) << c.value.value_or("unset");
  }
}

}  // namespace
}  // namespace kq::settings
