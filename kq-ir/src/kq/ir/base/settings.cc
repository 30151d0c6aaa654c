/*
 * Reads environment variables as text and turns them into flags and unsigned numbers. Each reader
 * except is_present goes through read_env, which treats a value that is not well-formed UTF-8 as
 * unset. trim_unicode and valid_utf8 share one decoder. parse_unsigned, optionally after trimming,
 * takes an optional '+' and then decimal digits, refusing any value past the caller's maximum.
 */
#include "kq/ir/base/settings.h"

#include <cstdlib>

namespace kq::settings {
namespace {

// Decodes one code point at text[i]. Returns its length in bytes, 0 when the bytes there
// are not a well-formed UTF-8 sequence (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above only values
  // past U+10FFFF, so they are refused at once; E0 and F0 leads still need the minimum check
  // below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; the caller keeps i below the size.
  if (text.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below the three-byte minimum 0x800, so it is refused as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Drops Unicode white space from both ends. A malformed byte is not white space and so
// ends the trim (the parse then refuses it).
std::string_view trim_unicode(std::string_view text) {
  // first == size means no non-space code point has been seen yet, so an empty or all-space text
  // returns empty.
  std::size_t first = text.size();
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    const bool space = len != 0 && is_unicode_space(cp);
    // A malformed byte advances by one and, not being space, falls inside the kept range.
    if (len == 0) len = 1;
    if (!space) {
      if (first == text.size()) first = i;
      last_end = i + len;
    }
    i += len;
  }
  if (first == text.size()) return {};
  return text.substr(first, last_end - first);
}

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_exactly(const char* name, std::string_view text) {
  const auto value = read_env(name);
  return value && *value == text;
}

// Uses getenv directly, so a value that is not valid UTF-8 still counts as present.
bool is_present(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::uint64_t> parse_unsigned(std::string_view text, bool trim, std::uint64_t max) {
  if (trim) text = trim_unicode(text);
  // The '+' is taken after trimming, so "+7" parses but "+ 7" fails on the space; a '-' is never
  // accepted.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // value * 10 + digit <= max holds exactly when value <= (max - digit) / 10, and checking digit
    // > max first keeps max - digit from wrapping. Example: with max 4294967295 and text
    // 4294967296, the last digit finds value 429496729 against (4294967295 - 6) / 10 = 429496728,
    // so the parse fails.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t read_unsigned(const char* name, std::uint64_t default_value, bool trim,
                            std::uint64_t max) {
  const auto value = read_env(name);
  if (!value) return default_value;
  return parse_unsigned(*value, trim, max).value_or(default_value);
}

}  // namespace kq::settings
