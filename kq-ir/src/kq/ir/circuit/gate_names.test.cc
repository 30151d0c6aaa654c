/*
 * Checks each name column of the gate catalogue against name sets written out here by hand, and
 * the lookups and parsers built on those columns. The add-gate set is the base: the gate-list set
 * and then the OpenQASM 2 set are derived from it by removing and adding names, and the tableau
 * set stands on its own in upper case. column() rebuilds one dialect's names from the catalogue,
 * failing on a duplicate and checking that kind_named maps each name back to its own kind.
 */
#include "kq/ir/circuit/gate_names.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace kq {
namespace {

using Names = std::map<std::string_view, OpKind>;

// Every name each dialect reads, written out independently of the catalogue.
const Names kAddGateNames = {
    {"h", OpKind::H},       {"x", OpKind::X},        {"y", OpKind::Y},         {"z", OpKind::Z},
    {"s", OpKind::S},       {"sdg", OpKind::Sdg},    {"t", OpKind::T},         {"tdg", OpKind::Tdg},
    {"sx", OpKind::SX},     {"sxdg", OpKind::SXdg},  {"id", OpKind::Id},       {"rx", OpKind::Rx},
    {"ry", OpKind::Ry},     {"rz", OpKind::Rz},      {"r1", OpKind::R1},       {"u", OpKind::U},
    {"p", OpKind::P},       {"cx", OpKind::CNOT},    {"cnot", OpKind::CNOT},   {"cz", OpKind::CZ},
    {"cy", OpKind::CY},     {"swap", OpKind::SWAP},  {"iswap", OpKind::ISWAP}, {"ecr", OpKind::ECR},
    {"rzz", OpKind::Rzz},   {"rxx", OpKind::Rxx},    {"ryy", OpKind::Ryy},     {"crx", OpKind::CRx},
    {"crz", OpKind::CRz},   {"cp", OpKind::CP},      {"cr1", OpKind::CP},      {"cphase", OpKind::CP},
    {"cu", OpKind::Cu},     {"cu3", OpKind::Cu},     {"ccx", OpKind::CCX},     {"cswap", OpKind::CSWAP},
    {"measure", OpKind::Measure}, {"barrier", OpKind::Barrier}, {"reset", OpKind::Reset},
};

// The gate list drops the cr1 and cphase aliases and adds phase and toffoli.
Names gate_list_names() {
  Names n = kAddGateNames;
  n.erase("cr1");
  n.erase("cphase");
  n.emplace("phase", OpKind::P);
  n.emplace("toffoli", OpKind::CCX);
  return n;
}

// OpenQASM 2's built-in gates with a kind of their own: qelib1.inc's, the built-ins U and
// CX (read lower-cased) and a few aliases; statements are not gate names there.
Names qasm2_names() {
  Names n = gate_list_names();
  // measure, barrier and reset are statements in OpenQASM 2, not gate names.
  for (std::string_view statement : {"measure", "barrier", "reset"}) n.erase(statement);
  n.erase("phase");
  // None of these keys is present at this point (cr1 and cphase were removed by gate_list_names),
  // so each insertion takes effect. Both u2 and u3 map to U.
  n.insert({{"u0", OpKind::Id}, {"u2", OpKind::U}, {"u3", OpKind::U}, {"u1", OpKind::P}, {"cu1", OpKind::CP},
            {"cr1", OpKind::CP}, {"cphase", OpKind::CP}});
  return n;
}

// The tableau's gate lists: exact upper-case names of the Clifford kinds and the no-ops.
const Names kTableauNames = {
    {"H", OpKind::H},        {"S", OpKind::S},       {"SDG", OpKind::Sdg},         {"X", OpKind::X},
    {"Y", OpKind::Y},        {"Z", OpKind::Z},       {"SX", OpKind::SX},           {"SXDG", OpKind::SXdg},
    {"CX", OpKind::CNOT},    {"CNOT", OpKind::CNOT}, {"CZ", OpKind::CZ},           {"CY", OpKind::CY},
    {"SWAP", OpKind::SWAP},  {"ID", OpKind::Id},     {"BARRIER", OpKind::Barrier}, {"MEASURE", OpKind::Measure},
    {"RESET", OpKind::Reset},
};

// Every name must appear once per column and must resolve to its own record's kind.
Names column(NameDialect d) {
  Names out;
  for (const GateInfo& g : gate_catalogue()) {
    for (std::string_view n : dialect_names(g, d)) {
      // emplace returns false as .second when the name is already in the map.
      EXPECT_TRUE(out.emplace(n, g.kind).second) << "name '" << n << "' twice in one column";
      EXPECT_EQ(kind_named(d, n), g.kind) << n;
    }
  }
  return out;
}

TEST(GateNames, EachColumnHoldsExactlyItsDialectsNames) {
  EXPECT_EQ(column(NameDialect::AddGate), kAddGateNames);
  EXPECT_EQ(column(NameDialect::GateList), gate_list_names());
  EXPECT_EQ(column(NameDialect::Qasm2), qasm2_names());
  EXPECT_EQ(column(NameDialect::Tableau), kTableauNames);
  for (std::size_t d = 0; d < kNameDialectCount; ++d) {
    // Kinds with no name anywhere, and the empty string, must miss in every dialect; an empty
    // column entry must yield no name at all.
    for (std::string_view n : {"input", "output", "unitary", "custom", "measureall", ""}) {
      EXPECT_FALSE(kind_named(static_cast<NameDialect>(d), n).has_value()) << n;
    }
  }
}

// stdgates.inc names where they mean our matrix; the built-in U, whose matrix is ours, for
// U and Cu; kinds stdgates.inc lacks by the names of the definitions the writer emits.
TEST(GateNames, OpenQasm3WritesOneNamePerGateKind) {
  // Kinds whose written text differs from their record name.
  const std::map<OpKind, std::string_view> special = {
      {OpKind::SXdg, "inv @ sx"}, {OpKind::R1, "p"}, {OpKind::U, "U"}, {OpKind::Cu, "ctrl @ U"},
      {OpKind::Reset, "reset"}};
  for (const GateInfo& g : gate_catalogue()) {
    const auto it = special.find(g.kind);
    // Every other kind writes its record name if it has a matrix, and otherwise nothing.
    const std::string_view want = it != special.end() ? it->second : g.matrix ? g.record_name : "";
    EXPECT_EQ(written_name(NameDialect::Qasm3, g.kind), want) << g.debug_name;
    // A written dialect yields one name or none, never a split list.
    EXPECT_EQ(dialect_names(g, NameDialect::Qasm3), want.empty() ? std::vector<std::string_view>{}
                                                                   : std::vector<std::string_view>{want})
        << g.debug_name;
  }
}

TEST(GateNames, AddGateTakesLowerCaseNamesAndRefusesOthers) {
  const std::vector<ParamExpr> none, two = {ParamExpr(0.25), ParamExpr::variable("b", 0)};
  // CP takes one angle, so the variable second parameter is dropped.
  EXPECT_EQ(parse_add_gate_op("cphase", two).value(), OpType(OpKind::CP, {ParamExpr(0.25)}));
  // Cu takes three angles; the missing third becomes Const 0.0.
  EXPECT_EQ(parse_add_gate_op("cu3", two).value(),
            OpType(OpKind::Cu, {ParamExpr(0.25), ParamExpr::variable("b", 0), ParamExpr(0.0)}));
  // H takes no angles and ignores both parameters.
  EXPECT_EQ(parse_add_gate_op("h", two).value(), OpType(OpKind::H));
  // "H" fails because add_gate names must arrive lower-case, toffoli and phase exist only in the
  // gate-list column, and input has no name in any column.
  for (std::string_view bad : {"H", "toffoli", "phase", "input"}) {
    EXPECT_EQ(parse_add_gate_op(bad, none).error().message,
              fmt::format("Unknown gate: '{}'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, "
                          "CRz, Rzz, Rxx, Ryy, etc.",
                          bad));
  }
}

TEST(GateNames, GateListFoldsAsciiAndKeepsUnknownNamesAsCustom) {
  const std::vector<double> p = {0.5, 1.5};
  // Folding makes "ToFfOlI" match toffoli, and CCX drops both parameters.
  EXPECT_EQ(gate_list_op("ToFfOlI", p), OpType(OpKind::CCX));
  EXPECT_EQ(gate_list_op("PHASE", p), OpType(OpKind::P, {ParamExpr(0.5)}));
  EXPECT_EQ(gate_list_op("U", p), OpType(OpKind::U, {ParamExpr(0.5), ParamExpr(1.5), ParamExpr(0.0)}));
  // "cphase" is not in the gate-list column, so the gate becomes Custom under its original
  // spelling with both parameters.
  EXPECT_EQ(gate_list_op("CPhase", p), OpType::custom("CPhase", {ParamExpr(0.5), ParamExpr(1.5)}));
  // Only ASCII letters fold: a dotted capital I is no "i".
  EXPECT_EQ(gate_list_op("\xc4\xb0SWAP", {}), OpType::custom("\xc4\xb0SWAP", {}));
}

}  // namespace
}  // namespace kq
