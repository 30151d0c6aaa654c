#include "kq/ir/base/bitstring.h"

#include "kq/ir/base/failure.h"

namespace kq {

std::string format_bitstring(std::uint64_t index, unsigned lo, unsigned hi) {
  KQ_CHECK(hi <= 64, "bit position {} beyond a 64-bit index", hi);
  if (hi <= lo) return {};
  std::string text(hi - lo, '0');
  for (unsigned p = lo; p < hi; ++p) {
    if ((index >> p) & 1u) text[hi - 1 - p] = '1';
  }
  return text;
}

}  // namespace kq
