/*
 * Produces the bounded pieces that error messages quote. These are text cut to a byte cap at a
 * UTF-8 character start, number lists cut to a count with the remainder counted, and powers of two
 * written exactly in decimal up to 2^10000.
 */
#include "kq/ir/circuit/message_text.h"

#include <vector>

#include <fmt/format.h>

namespace kq {

// If the first dropped byte is a continuation byte, a character straddles the cut, so the end
// moves back to that character's lead byte. For "ab\xC3\xA9z" with cap 3, text[3] is 0xA9, so the
// cut moves to 2 and the result is "ab...".
std::string capped_text(std::string_view text, std::size_t cap) {
  if (text.size() <= cap) return std::string(text);
  std::size_t end = cap;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // continuation byte
  return std::string(text.substr(0, end)) + "...";
}

std::string capped_list(std::span<const std::uint64_t> values, std::size_t cap) {
  std::string s = "[";
  for (std::size_t i = 0; i < values.size() && i < cap; ++i) {
    if (i) s += ", ";
    s += fmt::format("{}", values[i]);
  }
  // For three values with cap 2 this gives "[1, 2, ... (1 more)]".
  if (values.size() > cap) s += fmt::format(", ... ({} more)", values.size() - cap);
  return s + "]";
}

std::string power_of_two_text(PowerExponent e) {
  // Exponents below 64 fit a uint64_t shift.
  if (e < 64) return fmt::format("{}", std::uint64_t{1} << static_cast<unsigned>(e));
  if (e > 10000) {
    std::string exponent;
    // The digits are taken one at a time so that any 128-bit exponent prints in full, e.g. 2^64
    // prints as "2^18446744073709551616".
    for (; e > 0; e /= 10) exponent.insert(exponent.begin(), static_cast<char>('0' + static_cast<int>(e % 10)));
    return "2^" + exponent;
  }
  // The value is doubled e times in a little-endian array of decimal digits. For e = 4: 1, 2, 4,
  // 8, then 16 stored as {6, 1}. The cap of 10000 doublings bounds the array at 3011 digits.
  std::vector<std::uint8_t> digits{1};  // least significant first
  for (unsigned k = 0; k < static_cast<unsigned>(e); ++k) {
    unsigned carry = 0;
    for (auto& d : digits) {
      const unsigned v = d * 2u + carry;
      d = static_cast<std::uint8_t>(v % 10), carry = v / 10;
    }
    if (carry) digits.push_back(static_cast<std::uint8_t>(carry));
  }
  std::string out;
  // Digits are stored least significant first, so they are written out in reverse.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(static_cast<char>('0' + *it));
  return out;
}

}  // namespace kq
