/*
 * Tests the guard's overflow-checked sizing, its 90% share of the room, that the process sees a
 * positive available memory no larger than the machine's RAM, and the wording of refusals.
 */
#include "kq/ir/base/memory_guard.h"

#include <regex>

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

namespace kq {
namespace {

TEST(MemoryGuard, BytesForRefusesOverflow) {
  struct Case {
    unsigned n;
    std::uint64_t entry;
    bool squared;
    std::optional<std::uint64_t> bytes;
  };
  const std::optional<std::uint64_t> none;
  // Each case is entry << shift: 40 qubits of 16 bytes is 2^44, 29 squared qubits of 16 bytes is
  // 2^62, while 32 squared qubits need a 64-bit shift and are refused.
  const Case cases[] = {
      {0, 16, false, 16},
      {3, 16, false, 128},
      {3, 16, true, 1024},
      {40, 16, false, 17592186044416ull},
      {59, 16, false, 1ull << 63},
      {60, 16, false, none},
      {63, 1, false, 1ull << 63},
      {64, 1, false, none},
      {29, 16, true, 1ull << 62},
      {30, 16, true, none},
      {32, 1, true, none},
      {1000, 8, false, none},
      {20, 24, false, 24ull << 20},
      {62, 3, false, 3ull << 62},
      {62, 4, false, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_for(c.n, c.entry, c.squared), c.bytes) << c.n << " " << c.entry << " " << c.squared;
  }
}

TEST(MemoryGuard, KeepsATenthOfTheRoomBack) {
  EXPECT_EQ(usable_room(0), 0u);
  EXPECT_EQ(usable_room(1000), 900u);
  EXPECT_EQ(usable_room(UINT64_MAX), UINT64_MAX - UINT64_MAX / 10);
}

TEST(MemoryGuard, AvailableMemoryIsPlausible) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const std::uint64_t total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  const std::uint64_t available = available_memory_bytes();
  // Expects the limits to be readable here, since unknown room would give 0.
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
}

TEST(MemoryGuard, RefusesAbsurdRequestsAndAllowsSmallOnes) {
  EXPECT_TRUE(check_dense_allocation(3, 128, "statevector").has_value());
  // 10 squared qubits of 16 bytes is 16 MiB, above the unchecked size, so this really consults the
  // limits and expects them to allow it.
  EXPECT_TRUE(check_dense_state(10, 16, true, "density matrix").has_value());

  const auto refused = check_dense_allocation(40, 17592186044416ull, "statevector");
  ASSERT_FALSE(refused.has_value());
  // The regex accepts any positive available size, since that varies by machine.
  EXPECT_TRUE(std::regex_match(refused.error().message,
                               std::regex("statevector of 40 qubits needs 17592186044416 bytes, more than "
                                          "the [1-9][0-9]* bytes of memory available")))
      << refused.error().message;

  const auto dm = check_dense_state(22, 16, true, "density matrix");  // 2^48 bytes
  ASSERT_FALSE(dm.has_value());
  EXPECT_NE(dm.error().message.find("density matrix of 22 qubits needs 281474976710656 bytes"), std::string::npos)
      << dm.error().message;

  // 70 qubits times 16 bytes cannot be expressed in 64 bits, so the refusal comes before any limit
  // is read.
  const auto huge = check_dense_state(70, 16, false, "statevector");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "statevector of 70 qubits needs more bytes than a 64-bit size can hold");
  EXPECT_EQ(huge.error().kind, ErrorKind::Memory);
}

}  // namespace
}  // namespace kq
