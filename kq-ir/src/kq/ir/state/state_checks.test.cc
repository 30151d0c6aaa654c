/*
 * Case-driven tests of the state checks: keep lists against n_qubits = 3, X or Y codes beyond the
 * qubit count, and dense buffers past 64 bits.
 */
#include "kq/ir/state/state_checks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kq {
namespace {

// An empty message stands for success, so each case compares one string for both outcomes.
std::string message_of(const std::expected<void, Error>& r) { return r ? std::string() : r.error().message; }

TEST(StateChecks, KeepLists) {
  using Keep = std::vector<std::uint64_t>;
  struct Case {
    Keep keep;
    std::string message;
  };
  // The last two cases fix the reporting order: the first bad entry in list order wins, whether it
  // is a repeat or an index out of range.
  const Case cases[] = {
      {{}, ""},
      {{2, 0, 1}, ""},
      {{0, 3}, "partial_trace() qubit 3 out of range (n_qubits=3)"},
      {{1, 1, 5}, "partial_trace() repeated qubit 1"},
      {{5, 1, 1}, "partial_trace() qubit 5 out of range (n_qubits=3)"},
  };
  for (const Case& c : cases) {
    const auto r = check_keep_qubits(c.keep, 3);
    EXPECT_EQ(message_of(r), c.message);
    if (!r) {
      EXPECT_EQ(r.error().kind, ErrorKind::Method);
    }
  }
}

TEST(StateChecks, FlipsBeyondTheState) {
  // Z and identity codes beyond n = 2 pass, and so does code 9 at position 2, since only X and Y
  // count as flips.
  const std::vector<PauliTerm> fine = {{{3, 0, 3, 3, 0}, 1, 0}, {{1, 2}, 1, 0}, {{0, 0, 9}, 1, 0}};
  EXPECT_TRUE(check_flips_inside("expectation", fine, 2));
  const std::vector<PauliTerm> bad = {{{3}, 1, 0}, {{0, 0, 0, 2}, 1, 0}};
  const auto r = check_flips_inside("variance", bad, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Method);
  EXPECT_EQ(r.error().message, "variance() term 1 has Y at position 3, beyond the state's qubits (n_qubits=2)");
}

TEST(StateChecks, DenseBuffersBeyondSixtyFourBitsAreMemoryErrors) {
  // Worked case: 40 qubits squared at 16 bytes is 4^40 * 16 = 2^84 bytes, past 64 bits; 2 qubits
  // squared is 256 bytes and passes.
  const auto r = guard_dense_buffer(40, 16, true, "reduced density matrix");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Memory);
  EXPECT_NE(r.error().message.find("reduced density matrix of 40 qubits"), std::string::npos);
  EXPECT_TRUE(guard_dense_buffer(2, 16, true, "tiny"));
}

}  // namespace
}  // namespace kq
