/*
 * Exercises direct_alloc and direct_free: buffers arrive page-aligned and zeroed, take writes up
 * to their last byte, and a mapping the kernel refuses raises std::bad_alloc.
 */
#include "kq/ir/base/direct_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kq::mem {
namespace {

TEST(DirectMemory, ArrivesZeroedWritableAndReusable) {
  // Sizes at the threshold, just past it, and three times it plus one page.
  for (const std::size_t bytes : {kDirectBytes, kDirectBytes + 8, std::size_t{3} * kDirectBytes + 4096}) {
    auto* p = static_cast<unsigned char*>(direct_alloc(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0U);
    bool zero = true;
    for (std::size_t i = 0; i < bytes; i += 997) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero && p[bytes - 1] == 0);
    std::memset(p, 0x5a, bytes);
    EXPECT_EQ(p[bytes - 1], 0x5a);
    direct_free(p, bytes);
  }
  direct_free(nullptr, kDirectBytes);
}

TEST(DirectMemory, RefusedMappingThrowsBadAlloc) {
  EXPECT_THROW((void)direct_alloc(std::size_t{1} << 62), std::bad_alloc);
}

}  // namespace
}  // namespace kq::mem
