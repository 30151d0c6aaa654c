#pragma once
// Sizes of the nested lists the builders make, checked against a byte budget before a
// single element is allocated, so an oversized request is refused instead of ending the
// process.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kq/qec/codes.h"

namespace kq::qec {

/// Bytes of `count` lists that each hold a header of `header_bytes` and `items` elements
/// of `item_bytes`; nullopt when that does not fit in 64 bits.
std::optional<std::uint64_t> nested_list_bytes(std::uint64_t count, std::uint64_t header_bytes,
                                               std::uint64_t items, std::uint64_t item_bytes);

/// Nothing when `bytes` is known and within `max_bytes`; else the Memory refusal naming
/// `what` (e.g. "surface code of distance 99999").
std::optional<CodeError> check_budget(std::optional<std::uint64_t> bytes, std::uint64_t max_bytes,
                                      std::string_view what);

}  // namespace kq::qec
