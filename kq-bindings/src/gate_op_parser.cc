/*
 * Maps a gate name and a list of parameter expressions to a core operation by a linear search
 * through a fixed name table, in which several spellings share one kind. The number of angles
 * comes from the gate catalogue, not from the caller. Unknown names yield a plain message string
 * rather than a core error.
 */
#include "gate_op_parser.h"

#include <vector>

#include <fmt/format.h>

#include "kq/ir/circuit/gate_catalogue.h"

namespace kq::bind {
namespace {

using kq::OpKind;

// One spelling and the kind it selects; aliases such as "cx" and "cnot" are separate entries with
// the same kind.
struct NameEntry {
  std::string_view name;
  OpKind kind;
};

// Every name add_gate knows, lower-cased. Narrower than the gate list's table on purpose:
// no "phase", "toffoli", "input" or "output", while "cr1" and "cphase" are accepted.
constexpr NameEntry kNames[] = {
    {"h", OpKind::H},          {"x", OpKind::X},         {"y", OpKind::Y},          {"z", OpKind::Z},
    {"s", OpKind::S},          {"sdg", OpKind::Sdg},     {"t", OpKind::T},          {"tdg", OpKind::Tdg},
    {"sx", OpKind::SX},        {"sxdg", OpKind::SXdg},   {"id", OpKind::Id},        {"rx", OpKind::Rx},
    {"ry", OpKind::Ry},        {"rz", OpKind::Rz},       {"r1", OpKind::R1},        {"u", OpKind::U},
    {"p", OpKind::P},          {"cx", OpKind::CNOT},     {"cnot", OpKind::CNOT},    {"cz", OpKind::CZ},
    {"cy", OpKind::CY},        {"swap", OpKind::SWAP},   {"iswap", OpKind::ISWAP},  {"ecr", OpKind::ECR},
    {"rzz", OpKind::Rzz},      {"rxx", OpKind::Rxx},     {"ryy", OpKind::Ryy},      {"crx", OpKind::CRx},
    {"crz", OpKind::CRz},      {"cp", OpKind::CP},       {"cr1", OpKind::CP},       {"cphase", OpKind::CP},
    {"cu", OpKind::Cu},        {"cu3", OpKind::Cu},      {"ccx", OpKind::CCX},      {"cswap", OpKind::CSWAP},
    {"measure", OpKind::Measure}, {"barrier", OpKind::Barrier}, {"reset", OpKind::Reset},
};

}  // namespace

std::expected<kq::OpType, std::string> parse_gate_op(std::string_view lower_name,
                                                     std::span<const kq::ParamExpr> params) {
  for (const NameEntry& e : kNames) {
    if (e.name != lower_name) continue;
    const std::size_t n = kq::gate_info(e.kind).n_params;
    // Kinds with no parameters ignore params entirely, so "h" given [1.0] still yields a plain H.
    if (n == 0) return kq::OpType(e.kind);
    std::vector<kq::ParamExpr> angles;
    // Missing angles are filled with 0.0 and extras are dropped. For example, if the catalogue
    // gives n = 3 and two params arrive, the third angle is ParamExpr(0.0).
    for (std::size_t i = 0; i < n; ++i) angles.push_back(i < params.size() ? params[i] : kq::ParamExpr(0.0));
    return kq::OpType(e.kind, std::move(angles));
  }
  // The message lists a sample of names, not the whole table, and echoes the name as it was
  // received.
  return std::unexpected(fmt::format(
      "Unknown gate: '{}'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, CRz, Rzz, Rxx, Ryy, etc.",
      lower_name));
}

}  // namespace kq::bind
