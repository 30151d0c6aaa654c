#pragma once
// Reading the KQ_ environment settings. Every setting follows one rule set: a switch counts
// only for its exact untrimmed text, numbers are unsigned decimals with one optional "+",
// and anything unset, malformed or not valid UTF-8 gives the setting's default. Callers
// read settings through the table of setting_table.h, which says what is cached; these
// helpers read the environment on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq::settings {

/// The value of environment variable `name` when it is set and is valid UTF-8; nullopt
/// otherwise (a value that is not valid UTF-8 counts as unset).
std::optional<std::string> read_env(const char* name);

/// True when `name` is set, valid UTF-8 and exactly `text` (no trimming).
bool is_exactly(const char* name, std::string_view text);

/// True when `name` is set at all, whatever its value (an empty value included).
bool is_present(const char* name);

/// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t c);

/// `text` without the Unicode white space at both ends. A malformed UTF-8 byte is not white
/// space and so ends the trim.
std::string_view trim_unicode(std::string_view text);

/// Parses an unsigned decimal: optionally trimmed of Unicode white space at both ends, then
/// at most one leading "+", then one or more ASCII digits and nothing else. Returns nullopt
/// for anything else and for a value above `max` (leading zeros are fine: "00012" is 12).
std::optional<std::uint64_t> parse_unsigned(std::string_view text, bool trim,
                                            std::uint64_t max = UINT64_MAX);

/// The value of `name` parsed by `parse_unsigned`, or `default_value` when the variable is
/// unset, not valid UTF-8 or malformed.
std::uint64_t read_unsigned(const char* name, std::uint64_t default_value, bool trim,
                            std::uint64_t max = UINT64_MAX);

}  // namespace kq::settings
