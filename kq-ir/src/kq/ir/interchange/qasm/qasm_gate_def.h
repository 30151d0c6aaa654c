#pragma once
// A gate defined in OpenQASM 2 text (`gate name(params) args { body }`), kept as a list of
// calls whose parameters are flat expressions over the definition's own parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "kq/ir/circuit/op_type.h"
#include "kq/ir/interchange/qasm/qasm_expr.h"

namespace kq::qasm {

/// How a built-in gate's parameters become its kind's angles.
enum class Angles : std::uint8_t {
  AsGiven,  ///< in order
  U2,       ///< (phi, lambda) -> U(pi/2, phi, lambda)
  Dropped,  ///< the one parameter is not used (u0 -> Id)
};

/// A gate name read as a kind of its own (the catalogue's OpenQASM 2 column).
struct Builtin {
  OpKind kind = OpKind::H;
  Angles angles = Angles::AsGiven;
  std::uint8_t n_params = 0;
  std::uint8_t n_qubits = 0;
};

/// One statement of a gate body.
struct Call {
  enum class Target : std::uint8_t {
    Name,     ///< a built-in gate with a kind of its own (`builtin`)
    Scope,    ///< the definition `index` of the same list as the caller
    Library,  ///< the qelib1.inc definition `index`
    Barrier,  ///< a barrier over the arguments
  };
  Target target = Target::Barrier;
  Builtin builtin;
  std::uint32_t index = 0;
  std::uint32_t param_begin = 0;  ///< into GateDef::params
  std::uint32_t n_params = 0;
  std::uint32_t arg_begin = 0;  ///< into GateDef::args
  std::uint32_t n_args = 0;
};

struct GateDef {
  std::string name;
  std::uint32_t n_params = 0;
  std::uint32_t n_qubits = 0;
  std::uint32_t depth = 1;  ///< 1 + the deepest definition it calls
  std::vector<ExprNode> exprs;
  std::vector<ExprRange> params;     ///< of every call, in call order
  std::vector<std::uint32_t> args;   ///< qubit argument numbers of every call
  std::vector<Call> body;
};

}  // namespace kq::qasm
