#include "kq/ir/base/bitstring.h"

#include <array>
#include <cstring>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

// The eight characters of every byte value, its bit 7 first.
constexpr auto kByteText = [] {
  std::array<std::array<char, 8>, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned j = 0; j < 8; ++j) table[b][j] = ((b >> (7 - j)) & 1u) ? '1' : '0';
  }
  return table;
}();

}  // namespace

std::string format_bitstring(std::uint64_t index, unsigned lo, unsigned hi) {
  KQ_CHECK(hi <= 64, "bit position {} beyond a 64-bit index", hi);
  if (hi <= lo) return {};
  std::string text(hi - lo, '0');
  for (unsigned p = lo; p < hi; ++p) {
    if ((index >> p) & 1u) text[hi - 1 - p] = '1';
  }
  return text;
}

void write_bitstring(std::uint64_t index, unsigned n, char* out) noexcept {
  // The top n % 8 characters are the tail of their byte's text; whole bytes follow.
  const unsigned head = n % 8, bytes = n / 8;
  if (head != 0) {
    const auto top = static_cast<unsigned>((index >> (8 * bytes)) & 0xffu);
    std::memcpy(out, kByteText[top].data() + (8 - head), head);
    out += head;
  }
  for (unsigned k = bytes; k-- > 0; out += 8) std::memcpy(out, kByteText[(index >> (8 * k)) & 0xffu].data(), 8);
}

}  // namespace kq
