/*
 * Checks the bounded message helpers: byte caps that never split a UTF-8 character, capped number
 * lists, exact and symbolic powers of two, and OpType::message_text keeping large payloads short.
 */
#include "kq/ir/circuit/message_text.h"

#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"

namespace kq {
namespace {

TEST(MessageText, CapsTextAtCharacterBoundaries) {
  EXPECT_EQ(capped_text("abc", 3), "abc");
  EXPECT_EQ(capped_text("abcd", 3), "abc...");
  EXPECT_EQ(capped_text("ab\xC3\xA9z", 3), "ab...");  // never half of the two-byte e-acute
  // The euro sign is three bytes. Cap 4 would cut into the second one, so the cut moves back to 3,
  // after the first.
  EXPECT_EQ(capped_text("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC...");
  // The default cap is 64 bytes, plus the three-byte "...", giving 67.
  EXPECT_EQ(capped_text(std::string(100, 'x')).size(), 67u);
}

TEST(MessageText, CapsLists) {
  const std::vector<std::uint64_t> few{1, 2, 3}, many(1 << 20, 7);
  EXPECT_EQ(capped_list(few), "[1, 2, 3]");
  EXPECT_EQ(capped_list(few, 2), "[1, 2, ... (1 more)]");
  EXPECT_EQ(capped_list(std::vector<std::uint64_t>{}), "[]");
  // A list of 2^20 values still prints as 16 values and a count.
  EXPECT_LT(capped_list(many).size(), 80u);
}

TEST(MessageText, PowersOfTwo) {
  // An exponent of 2^64 does not fit 64 bits and has to take the symbolic branch.
  const PowerExponent beyond_64_bits = PowerExponent{1} << 64;
  const std::pair<PowerExponent, std::string> cases[] = {
      {0, "1"},
      {63, "9223372036854775808"},
      {64, "18446744073709551616"},
      {100, "1267650600228229401496703205376"},
      {10001, "2^10001"},
      {beyond_64_bits, "2^18446744073709551616"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(power_of_two_text(e), want);
  // 2^10000 is still written out exactly: 3011 digits.
  EXPECT_EQ(power_of_two_text(10000).size(), 3011u);
}

TEST(MessageText, OperationsInBoundedForm) {
  EXPECT_EQ(OpType::unitary(Matrix::Identity(256, 256)).message_text(), "Unitary(256x256)");
  EXPECT_EQ(OpType(OpKind::H).message_text(), "H");
  // For a short angle list, the bounded text matches the debug text.
  EXPECT_EQ(OpType(OpKind::Rx, {ParamExpr(0.5)}).message_text(), OpType(OpKind::Rx, {ParamExpr(0.5)}).debug_text());
  const std::vector<ParamExpr> params(10, ParamExpr(1.0));
  const std::string custom = OpType::custom(std::string(1000, 'q'), params).message_text();
  EXPECT_LT(custom.size(), 200u);
  // Of ten parameters only eight are shown, and the thousand-character name is capped, so the text
  // stays under 200 bytes.
  EXPECT_NE(custom.find(", ... (2 more)])"), std::string::npos) << custom;
}

}  // namespace
}  // namespace kq
