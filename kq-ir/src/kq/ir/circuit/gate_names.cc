/*
 * Resolves gate names against the per-dialect name columns of the gate catalogue and turns a name
 * with parameters into an operation. dialect_names splits a read dialect's space-separated entry
 * into names and gives a written dialect's entry whole. kind_named flattens each column once into
 * ordered (name, kind) pairs and scans one. The two parsers both defer to with_leading_angles and
 * differ in case folding and in what an unknown name yields: an error for add_gate, a Custom
 * operation for the gate list.
 */
#include "kq/ir/circuit/gate_names.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "kq/ir/circuit/message_text.h"

namespace kq {

namespace {

// Every name in the gate list's column is ASCII, so folding ASCII letters matches exactly
// what full Unicode lower-casing would.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only 'A'..'Z' change; every other byte, including each byte of a multi-byte UTF-8 character,
    // is kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::vector<std::string_view> dialect_names(const GateInfo& info, NameDialect dialect) {
  std::vector<std::string_view> out;
  // The dialect's enum value is the index of its column in the record's names.
  std::string_view rest = info.names[static_cast<std::size_t>(dialect)];
  // A written dialect's entry can contain spaces (for example "inv @ sx"), so it is never split.
  if (is_written(dialect)) {
    if (!rest.empty()) out.push_back(rest);
    return out;
  }
  while (!rest.empty()) {
    // The last name has no trailing space: find gives npos, substr(0, npos) takes the rest and
    // rest is emptied to end the loop.
    const std::size_t end = rest.find(' ');
    out.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return out;
}

std::string_view written_name(NameDialect dialect, OpKind kind) {
  return gate_info(kind).names[static_cast<std::size_t>(dialect)];
}

std::optional<OpKind> kind_named(NameDialect dialect, std::string_view name) {
  // Each column flattened once into (name, kind) pairs in catalogue order.
  using Pairs = std::vector<std::pair<std::string_view, OpKind>>;
  // Built once, on the first call (function-local static initialisation).
  static const std::array<Pairs, kNameDialectCount> tables = [] {
    std::array<Pairs, kNameDialectCount> t;
    for (std::size_t d = 0; d < kNameDialectCount; ++d) {
      for (const GateInfo& g : gate_catalogue()) {
        for (std::string_view n : dialect_names(g, static_cast<NameDialect>(d))) t[d].emplace_back(n, g.kind);
      }
    }
    return t;
  }();
  // Linear scan in catalogue order, so the first record listing the name wins.
  for (const auto& [text, kind] : tables[static_cast<std::size_t>(dialect)]) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::expected<OpType, Error> parse_add_gate_op(std::string_view lower_name, std::span<const ParamExpr> params) {
  if (const std::optional<OpKind> kind = kind_named(NameDialect::AddGate, lower_name)) {
    return with_leading_angles(*kind, params);
  }
  return failf(ErrorKind::Value,
               "Unknown gate: '{}'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, CRz, Rzz, Rxx, Ryy, etc.",
               capped_text(lower_name));
}

OpType gate_list_op(std::string_view name, std::span<const double> params) {
  // The folded copy is used only for matching; an unknown name is kept as stored.
  if (const std::optional<OpKind> kind = kind_named(NameDialect::GateList, ascii_lower(name))) {
    return with_leading_angles(*kind, params);
  }
  // Unlike a known kind, which keeps only its leading angles, a Custom operation carries every
  // parameter.
  return OpType::custom(std::string(name), std::vector<ParamExpr>(params.begin(), params.end()));
}

}  // namespace kq
