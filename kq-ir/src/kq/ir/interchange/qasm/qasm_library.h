#pragma once
// The qelib1.inc gates that have no kind of their own (ch, cry, csx, cu with four
// parameters, rccx, rc3x, c3x, c3sqrtx, c4x), built in from their standard definitions
// and inlined like gates defined in the text.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kq/ir/interchange/qasm/qasm_gate_def.h"

namespace kq::qasm {

/// The definitions, parsed once per process from the built-in text.
std::span<const GateDef> qelib1_gates();

/// The index in qelib1_gates() of the qelib1.inc gate named `name`, or none (also for the
/// library's own helpers).
std::optional<std::uint32_t> qelib1_index(std::string_view name);

}  // namespace kq::qasm
