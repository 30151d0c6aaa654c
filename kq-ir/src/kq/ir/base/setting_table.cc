/*
 * Reads one table entry's variable from the environment at call time, by the entry's rule; the
 * header's templates cache the once-per-process entries.
 */
#include "kq/ir/base/setting_table.h"

#include <string>

namespace kq::settings {

bool read_flag(const Setting& s) {
  // The name is copied into a std::string because a string_view need not end in a null byte.
  const std::string name(s.name);
  switch (s.rule) {
    case Rule::Present:
      return is_present(name.c_str());
    case Rule::OnWhenOne:
      return is_exactly(name.c_str(), "1");
    case Rule::OffWhenZero:
      return !is_exactly(name.c_str(), "0");
    case Rule::Number:
    case Rule::TrimmedNumber:
    case Rule::Text:
      break;
  }
  return false;
}

std::optional<std::uint64_t> read_number(const Setting& s) {
  const auto text = read_env(std::string(s.name).c_str());
  if (!text) return std::nullopt;
  return parse_unsigned(*text, s.rule == Rule::TrimmedNumber, s.max);
}

}  // namespace kq::settings
