#include "kq/ir/circuit/message_text.h"

#include <fmt/format.h>

namespace kq {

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
  if (values.size() > cap) s += fmt::format(", ... ({} more)", values.size() - cap);
  return s + "]";
}

}  // namespace kq
