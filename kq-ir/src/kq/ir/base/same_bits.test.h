#pragma once
// Test-only helpers: bit-for-bit comparison of two lists of numbers (amplitudes, matrix
// entries), for checks that two paths agree exactly rather than to a tolerance.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace kq::test {

/// Bit-for-bit equality of two lists of one element type (distinguishes -0.0 and compares
/// NaN payloads). Empty lists are equal without handing memcmp a null pointer.
template <typename A, typename B>
bool same_bits(const A& a, const B& b) {
  static_assert(std::is_same_v<typename A::value_type, typename B::value_type>);
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(typename A::value_type)) == 0);
}

/// Index of the first element whose bits differ, or -1.
template <typename A, typename B>
long first_difference(const A& a, const B& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(typename A::value_type)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

}  // namespace kq::test
