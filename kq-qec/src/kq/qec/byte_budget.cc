/*
 * Computes the byte size of nested lists, checking every multiply and add for 64-bit overflow, and
 * turns that size into a Memory refusal when it is unknown or over budget.
 */
#include "kq/qec/byte_budget.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace kq::qec {

std::optional<std::uint64_t> nested_list_bytes(std::uint64_t count, std::uint64_t header_bytes,
                                               std::uint64_t items, std::uint64_t item_bytes) {
  std::uint64_t inner = 0, each = 0, total = 0;
  // Example: 3 lists, each with a 40-byte header and 2 items of 16 bytes, take 3 * (32 + 40) = 216
  // bytes. If any step wraps, the result is nullopt instead.
  if (__builtin_mul_overflow(items, item_bytes, &inner) || __builtin_add_overflow(inner, header_bytes, &each) ||
      __builtin_mul_overflow(count, each, &total)) {
    return std::nullopt;
  }
  return total;
}

std::optional<CodeError> check_budget(std::optional<std::uint64_t> bytes, std::uint64_t max_bytes,
                                      std::string_view what) {
  if (!bytes) {
    return CodeError{CodeError::Kind::Memory, fmt::format("{} needs more bytes than a 64-bit size can hold", what)};
  }
  // No single allocation can exceed PTRDIFF_MAX bytes, whatever the budget says.
  if (*bytes > max_bytes || *bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    return CodeError{CodeError::Kind::Memory,
                     fmt::format("{} needs {} bytes, more than the {} bytes of memory available", what, *bytes,
                                 max_bytes)};
  }
  return std::nullopt;
}

}  // namespace kq::qec
