/*
 * Checks the settings helpers against tables of inputs. It tests parse_unsigned on its own, with
 * and without trimming and with narrower maxima. It tests the White_Space predicate against a list
 * of code points written out by hand. It tests the environment readers through one real variable,
 * which an EnvVar guard restores when the test ends. Each row carries its expected result, and a
 * failure prints that row's inputs so the failing case can be found.
 */
#include "kq/ir/base/settings.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace kq::settings {
namespace {

// One parse_unsigned call and its result; expected is empty when the text must be refused.
struct ParseCase {
  const char* text;
  bool trim;
  std::uint64_t max;
  std::optional<std::uint64_t> expected;
};

TEST(Settings, ParseUnsignedTable) {
  // An empty optional, named so that the rejecting rows read as none.
  const std::optional<std::uint64_t> none;
  // The boundary rows: 18446744073709551615 is UINT64_MAX and parses, while one more, or twenty
  // nines, overflows and is refused. The rows with max 255, UINT32_MAX, 3 and 0 show that the
  // limit itself is accepted.
  const ParseCase cases[] = {
      {"4096", false, UINT64_MAX, 4096},
      {"+0", false, UINT64_MAX, 0},
      {"00012", false, UINT64_MAX, 12},
      {"18446744073709551615", false, UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", false, UINT64_MAX, none},  // 2^64
      {"99999999999999999999", false, UINT64_MAX, none},
      {"4096 ", false, UINT64_MAX, none},
      {" 4096", false, UINT64_MAX, none},
      {"-1", false, UINT64_MAX, none},
      {"-0", false, UINT64_MAX, none},
      {"", false, UINT64_MAX, none},
      {"+", false, UINT64_MAX, none},
      {"++1", false, UINT64_MAX, none},
      {"+-1", false, UINT64_MAX, none},
      {"0x10", false, UINT64_MAX, none},
      {"1e3", false, UINT64_MAX, none},
      {"12a", false, UINT64_MAX, none},
      {"\xd9\xa3", false, UINT64_MAX, none},  // ARABIC-INDIC DIGIT THREE is not ASCII
      // Trimmed settings drop every Unicode White_Space code point at both ends.
      {"4096 ", true, UINT64_MAX, 4096},
      {" \t\n\v\f\r+7\r\n", true, UINT64_MAX, 7},
      {"\xc2\xa0" "5\xe3\x80\x80", true, UINT64_MAX, 5},            // NBSP, IDEOGRAPHIC SPACE
      {"\xe2\x80\x83" "6\xe2\x80\xa8\xc2\x85", true, UINT64_MAX, 6},  // EM SPACE, LS, NEL
      {"\xe1\x9a\x80" "8\xe2\x80\xaf\xe2\x81\x9f", true, UINT64_MAX, 8},
      {"\xe2\x80\x8b" "9", true, UINT64_MAX, none},  // ZERO WIDTH SPACE is not White_Space
      {"1 2", true, UINT64_MAX, none},
      {" + 3", true, UINT64_MAX, none},
      {"   ", true, UINT64_MAX, none},
      {"\xff" "1", true, UINT64_MAX, none},
      {"\xc2" "1", true, UINT64_MAX, none},  // truncated sequence before the digit
      // Narrower settings refuse values beyond their type.
      {"255", false, 255, 255},
      {"256", false, 255, none},
      {"4294967295", true, UINT32_MAX, UINT32_MAX},
      {"4294967296", true, UINT32_MAX, none},
      {"3", false, 3, 3},
      {"5", false, 3, none},
      {"0", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Streaming the row makes a failure name the text, the trim flag and the max.
    EXPECT_EQ(parse_unsigned(c.text, c.trim, c.max), c.expected)
        << "text \"" << c.text << "\" trim " << c.trim << " max " << c.max;
  }
}

TEST(Settings, WhiteSpaceIsExactlyTheUnicodeProperty) {
  // The 25 code points of the White_Space property, written out independently.
  const char32_t expected[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                               0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                               0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                               0x2029, 0x202F, 0x205F, 0x3000};
  // k walks the sorted expected list in step with c, so each code point below 0x10000 is compared
  // with whether it is the next listed one.
  std::size_t found = 0, k = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    const bool listed = k < std::size(expected) && expected[k] == c;
    if (listed) ++k;
    EXPECT_EQ(is_unicode_space(c), listed) << std::hex << static_cast<unsigned>(c);
    found += is_unicode_space(c);
  }
  // The total confirms that all 25 listed points were accepted; 0x10FFFF spot-checks one point
  // above the loop's range.
  EXPECT_EQ(found, std::size(expected));
  EXPECT_FALSE(is_unicode_space(0x10FFFF));
}

// Restores a variable when the test ends.
class EnvVar {
 public:
  // Saves the current value, if any, for the destructor; only the pointer to name is kept, so the
  // string must outlive the guard.
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  // Puts back the saved value, or unsets the variable when it had none, whatever the test did in
  // between.
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  void set(const char* value) { setenv(name_, value, 1); }
  void unset() { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Settings, EnvironmentSwitchesAndNumbers) {
  const char* name = "KQ_SETTINGS_TEST_VALUE";
  EnvVar var(name);

  // Starting from unset, every reader sees nothing and read_unsigned falls back to the default
  // 4096.
  var.unset();
  EXPECT_EQ(read_env(name), std::nullopt);
  EXPECT_FALSE(is_present(name));
  EXPECT_FALSE(is_exactly(name, "1"));
  EXPECT_EQ(read_unsigned(name, 4096, false), 4096u);

  struct Case {
    const char* value;
    bool exactly_one;
    std::uint64_t untrimmed;
    std::uint64_t trimmed;
  };
  // For each value: whether it is exactly "1", then read_unsigned untrimmed and trimmed, where
  // 4096 means the default came back. For example " 1" fails untrimmed and gives 1 trimmed, while
  // "01" and "+1" parse either way but are not exactly "1".
  const Case cases[] = {
      {"1", true, 1, 1},
      {"", false, 4096, 4096},
      {" 1", false, 4096, 1},
      {"1 ", false, 4096, 1},
      {"01", false, 1, 1},
      {"+1", false, 1, 1},
      {"true", false, 4096, 4096},
      {"\xff", false, 4096, 4096},           // not UTF-8: counts as unset
      {"1\xed\xa0\x80", false, 4096, 4096},  // encoded surrogate
      {"1\xc0\xa0", false, 4096, 4096},      // overlong space
  };
  for (const auto& c : cases) {
    var.set(c.value);
    SCOPED_TRACE(std::string("value \"") + c.value + "\"");
    // Every value counts as present, including the empty one and those that are not valid UTF-8.
    EXPECT_TRUE(is_present(name));
    EXPECT_EQ(is_exactly(name, "1"), c.exactly_one);
    EXPECT_EQ(read_unsigned(name, 4096, false), c.untrimmed);
    EXPECT_EQ(read_unsigned(name, 4096, true), c.trimmed);
  }

  // read_env drops an invalid value entirely but returns valid multi-byte text byte for byte.
  var.set("\xff");
  EXPECT_EQ(read_env(name), std::nullopt);
  var.set("caf\xc3\xa9 \xf0\x9f\x98\x80");  // valid multi-byte text comes back unchanged
  EXPECT_EQ(read_env(name), std::optional<std::string>("caf\xc3\xa9 \xf0\x9f\x98\x80"));
}

}  // namespace
}  // namespace kq::settings
