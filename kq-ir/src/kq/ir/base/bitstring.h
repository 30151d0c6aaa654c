#pragma once
// The text of a basis index, the key of every shot histogram.
#include <cstdint>
#include <string>

namespace kq {

/// Bits hi - 1 down to lo of `index` as "0"/"1" characters, highest bit first; empty when
/// hi <= lo. With lo = 0 and hi = n, qubit n - 1 comes first and qubit 0 last.
/// Example: (5, 0, 4) is "0101", (5, 1, 3) is "10". Precondition: hi <= 64.
std::string format_bitstring(std::uint64_t index, unsigned lo, unsigned hi);

/// Writes the text of `format_bitstring(index, 0, n)` to out[0] .. out[n - 1] (no
/// terminator), a byte of the index at a time: for callers that write many keys into
/// buffers of their own. Precondition: n <= 64.
void write_bitstring(std::uint64_t index, unsigned n, char* out) noexcept;

}  // namespace kq
