#pragma once
// The run walk of the diagonal kernels of both precisions: a span cut where the phase of a
// high deciding bit can change.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kq::simd {

/// Cuts a span of `length` amplitudes whose first has global index `base` into runs that end
/// at multiples of 2^`bit` (`bit` < 64) of the global index, and calls body(local start, run
/// length, global start) for each, in order. E.g. base 5, length 10, bit 2: (0, 3, 5),
/// (3, 4, 8), (7, 3, 12).
template <typename Body>
void for_each_aligned_run(std::size_t length, std::uint64_t base, std::uint64_t bit, Body&& body) {
  const std::uint64_t run = std::uint64_t{1} << bit;
  std::size_t s = 0;
  while (s < length) {
    const std::uint64_t g = base + s;
    const auto r = static_cast<std::size_t>(std::min<std::uint64_t>(length - s, run - (g & (run - 1))));
    body(s, r, g);
    s += r;
  }
}

}  // namespace kq::simd
