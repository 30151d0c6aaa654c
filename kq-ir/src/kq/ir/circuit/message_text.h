#pragma once
// Bounded pieces of error texts: a message names what the user handed in (a gate name, a
// qubit list) without growing with it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kq {

/// `text` when it has at most `cap` bytes; else its first `cap` bytes, cut back to a UTF-8
/// character boundary, followed by "...".
std::string capped_text(std::string_view text, std::size_t cap = 64);

/// "[a, b, c]" for at most `cap` values; longer lists end in "... (N more)]".
std::string capped_list(std::span<const std::uint64_t> values, std::size_t cap = 16);

/// A power-of-two exponent; wider than 64 bits, as the square of 2^n has 2n.
__extension__ typedef unsigned __int128 PowerExponent;

/// 2^e in decimal, exact; past 2^10000 (3011 digits) the power is shown as "2^e".
std::string power_of_two_text(PowerExponent e);

}  // namespace kq
