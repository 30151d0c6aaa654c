#include "kq/ir/interchange/qasm_gate_names.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace kq::qasm {
namespace {

using enum OpKind;
constexpr Angles G = Angles::AsGiven;
constexpr Angles E = Angles::Expanded;

// Rows of one name stand together. Kinds match exactly where one exists: rz is our Rz
// (qelib1.inc's differs by a global phase), rzz and rxx likewise.
constexpr GateName kNames[] = {
    {"h", H, 0, 1, G},         {"x", X, 0, 1, G},         {"y", Y, 0, 1, G},
    {"z", Z, 0, 1, G},         {"s", S, 0, 1, G},         {"sdg", Sdg, 0, 1, G},
    {"t", T, 0, 1, G},         {"tdg", Tdg, 0, 1, G},     {"sx", SX, 0, 1, G},
    {"sxdg", SXdg, 0, 1, G},   {"id", Id, 0, 1, G},       {"u0", Id, 1, 1, Angles::Dropped},
    {"rx", Rx, 1, 1, G},       {"ry", Ry, 1, 1, G},       {"rz", Rz, 1, 1, G},
    {"r1", R1, 1, 1, G},       {"p", P, 1, 1, G},         {"u1", P, 1, 1, G},
    {"u2", U, 2, 1, Angles::U2},
    {"u", U, 3, 1, G},         {"u3", U, 3, 1, G},
    {"cx", CNOT, 0, 2, G},     {"cnot", CNOT, 0, 2, G},   {"cz", CZ, 0, 2, G},
    {"cy", CY, 0, 2, G},       {"swap", SWAP, 0, 2, G},   {"iswap", ISWAP, 0, 2, G},
    {"ecr", ECR, 0, 2, G},     {"rzz", Rzz, 1, 2, G},     {"rxx", Rxx, 1, 2, G},
    {"ryy", Ryy, 1, 2, G},     {"crx", CRx, 1, 2, G},     {"crz", CRz, 1, 2, G},
    {"cp", CP, 1, 2, G},       {"cu1", CP, 1, 2, G},      {"cr1", CP, 1, 2, G},
    {"cphase", CP, 1, 2, G},
    {"cu", Cu, 3, 2, G},       {"cu", Cu, 4, 2, E},       {"cu3", Cu, 3, 2, G},
    {"ccx", CCX, 0, 3, G},     {"toffoli", CCX, 0, 3, G}, {"cswap", CSWAP, 0, 3, G},
    {"ch", H, 0, 2, E},        {"cry", H, 1, 2, E},       {"csx", H, 0, 2, E},
    {"rccx", H, 0, 3, E},      {"rc3x", H, 0, 4, E},      {"c3x", H, 0, 4, E},
    {"c3sqrtx", H, 0, 4, E},   {"c4x", H, 0, 5, E},
};

using Index = std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>>;

Index build_index() {
  Index index;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    auto [it, fresh] = index.try_emplace(kNames[i].name, i, 0);
    ++it->second.second;
  }
  return index;
}

// By kind number. stdgates.inc names where they mean our matrix; U and Cu through the
// built-in U; kinds stdgates.inc lacks (iswap, ecr, rzz, rxx, ryy) are defined by the writer.
constexpr std::string_view kQasm3Names[kOpKindCount] = {
    "h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "inv @ sx", "id",
    "rx", "ry", "rz", "p", "U", "p",
    "cx", "cz", "cy", "swap", "iswap", "ecr",
    "rzz", "rxx", "ryy", "crx", "crz", "cp", "ctrl @ U",
    "ccx", "cswap",
    "", "", "", "reset", "", "",
    "", "",
};

}  // namespace

std::string_view qasm3_name(OpKind kind) { return kQasm3Names[static_cast<std::size_t>(kind)]; }

std::span<const GateName> gate_names(std::string_view lower) {
  static const Index index = build_index();
  const auto it = index.find(lower);
  if (it == index.end()) return {};
  return std::span<const GateName>(kNames).subspan(it->second.first, it->second.second);
}

}  // namespace kq::qasm
