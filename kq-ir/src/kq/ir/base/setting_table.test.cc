#include "kq/ir/base/setting_table.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace kq::settings {
namespace {

TEST(SettingTable, NamesAreUniqueKqNames) {
  std::set<std::string_view> seen;
  for (const Setting& s : kSettings) {
    EXPECT_TRUE(s.name.starts_with("KQ_")) << s.name;
    EXPECT_TRUE(seen.insert(s.name).second) << s.name << " is declared twice";
  }
}

// Sets (or unsets) one variable for a scope and restores it afterwards.
class Scoped {
 public:
  Scoped(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  ~Scoped() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Settings read on every call follow their rule and see each change of the environment.
TEST(SettingTable, EveryCallSettingsFollowTheirRule) {
  struct FlagCase {
    const char* value;
    bool perm, plan_dump;
  };
  for (const FlagCase& c : {FlagCase{nullptr, true, false}, FlagCase{"0", false, true}, FlagCase{"", true, true},
                            FlagCase{" 0", true, true}}) {
    Scoped perm("KQ_PERM", c.value), dump("KQ_PLAN_DUMP", c.value);
    EXPECT_EQ(flag<"KQ_PERM">(), c.perm) << (c.value ? c.value : "unset");
    EXPECT_EQ(flag<"KQ_PLAN_DUMP">(), c.plan_dump) << (c.value ? c.value : "unset");
  }
  struct NumberCase {
    const char* value;
    std::uint64_t min_bit;
    std::optional<std::uint64_t> fuse_k;
  };
  for (const NumberCase& c : {NumberCase{nullptr, 12, std::nullopt}, NumberCase{" 7\t", 7, 7},
                              NumberCase{"4294967296", 12, 4294967296u}, NumberCase{"x", 12, std::nullopt}}) {
    Scoped min_bit("KQ_BANDED_MIN_BIT", c.value), fuse("KQ_FUSE_K", c.value);
    EXPECT_EQ(number<"KQ_BANDED_MIN_BIT">(), c.min_bit) << (c.value ? c.value : "unset");
    EXPECT_EQ(number_if_set<"KQ_FUSE_K">(), c.fuse_k) << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace kq::settings
