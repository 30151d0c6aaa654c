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

}  // namespace kq
