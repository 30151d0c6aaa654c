#pragma once
// The OpenQASM names of the kinds: the OpenQASM 2 names the reader knows without a
// definition in the text (every qelib1.inc gate, the built-ins U and CX, a few aliases;
// looked up lower-cased) and the OpenQASM 3 statement names the writer uses.
#include <cstdint>
#include <span>
#include <string_view>

#include "kq/ir/circuit/op_type.h"

namespace kq::qasm {

/// How a name's parameters become the kind's angles.
enum class Angles : std::uint8_t {
  AsGiven,   ///< in order
  U2,        ///< (phi, lambda) -> U(pi/2, phi, lambda)
  Dropped,   ///< the one parameter is not used (u0 -> Id)
  Expanded,  ///< no kind of its own: inlined from its qelib1.inc definition
};

struct GateName {
  std::string_view name;  ///< lower case
  OpKind kind;            ///< unused when Expanded
  std::uint8_t n_params;
  std::uint8_t n_qubits;
  Angles angles;
};

/// The rows named `lower` (one per accepted parameter count; "cu" has two), or none.
std::span<const GateName> gate_names(std::string_view lower);

/// The OpenQASM 3 statement name of a gate kind with its modifiers ("h", "inv @ sx",
/// "ctrl @ U"), or empty for kinds written otherwise (Measure, MeasureAll, Barrier) or
/// not at all (Input, Output, Custom, Unitary).
std::string_view qasm3_name(OpKind kind);

}  // namespace kq::qasm
