/*
 * Checks the name tables against the gate catalogue and the qelib1.inc library. Each accepted
 * OpenQASM 2 name must find rows whose counts match either its kind or, for a name inlined from a
 * definition, that definition. The OpenQASM 3 name must be empty exactly for the kinds with no
 * matrix, apart from Reset.
 */
#include "kq/ir/interchange/qasm_gate_names.h"

#include <gtest/gtest.h>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/interchange/qasm_library.h"

namespace kq::qasm {
namespace {

// The full list of names the reader accepts without a definition in the text.
const char* const kAllNames[] = {
    "h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "sxdg", "id", "u0", "rx", "ry", "rz", "r1", "p", "u1", "u2",
    "u", "u3", "cx", "cnot", "cz", "cy", "swap", "iswap", "ecr", "rzz", "rxx", "ryy", "crx", "crz", "cp", "cu1",
    "cr1", "cphase", "cu", "cu3", "ccx", "toffoli", "cswap", "ch", "cry", "csx", "rccx", "rc3x", "c3x", "c3sqrtx",
    "c4x"};

// Every row agrees with what it becomes: the kind's own counts, or its library definition's.
TEST(QasmGateNames, RowsAgreeWithTheirKindsAndDefinitions) {
  for (const char* name : kAllNames) {
    const auto rows = gate_names(name);
    ASSERT_FALSE(rows.empty()) << name;
    for (const GateName& r : rows) {
      EXPECT_EQ(r.name, name);
      if (r.angles == Angles::Expanded) {
        const auto index = qelib1_index(name);
        ASSERT_TRUE(index) << name;
        const GateDef& def = qelib1_gates()[*index];
        EXPECT_EQ(def.n_params, r.n_params) << name;
        EXPECT_EQ(def.n_qubits, r.n_qubits) << name;
        continue;
      }
      const GateInfo& info = gate_info(r.kind);
      EXPECT_EQ(r.n_qubits, info.arity) << name;
      switch (r.angles) {
        case Angles::AsGiven: EXPECT_EQ(r.n_params, info.n_params) << name; break;
        case Angles::U2: EXPECT_TRUE(r.kind == OpKind::U && r.n_params == 2) << name; break;
        // Only Dropped rows reach here, since Expanded rows continue above; the kind itself takes
        // no parameter, as u0 maps to Id.
        default: EXPECT_EQ(info.n_params, 0) << name; break;
      }
    }
  }
  EXPECT_TRUE(gate_names("H").empty()) << "looked up lower-cased by the caller";
}

TEST(QasmGateNames, EveryGateKindHasAnOpenQasm3Name) {
  for (const GateInfo& info : gate_catalogue()) {
    const bool written_otherwise = info.matrix == nullptr;
    // Reset has no matrix but is written as a statement, so it keeps a name.
    EXPECT_EQ(qasm3_name(info.kind).empty(), written_otherwise && info.kind != OpKind::Reset) << info.name;
  }
}

}  // namespace
}  // namespace kq::qasm
