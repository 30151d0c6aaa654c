#pragma once
// A gate defined in OpenQASM 2 text (`gate name(params) args { body }`), kept as a list of
// calls whose parameters are flat expressions over the definition's own parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "kq/ir/interchange/qasm_expr.h"
#include "kq/ir/interchange/qasm_gate_names.h"

namespace kq::qasm {

/// One statement of a gate body.
struct Call {
  enum class Target : std::uint8_t {
    Name,     ///< a name-table row with a kind of its own (`row`)
    Scope,    ///< the definition `index` of the same list as the caller
    Library,  ///< the qelib1.inc definition `index`
    Barrier,  ///< a barrier over the arguments
  };
  Target target = Target::Barrier;
  const GateName* row = nullptr;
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
