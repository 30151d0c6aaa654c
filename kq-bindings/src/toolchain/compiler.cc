// Python class Compiler: the compile configuration and its pipeline.
#include "toolchain/compiler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "circuit/quantum_dag.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq::bind {
namespace {

using kq::compiler::Compiler;
using Link = std::pair<std::uint64_t, std::uint64_t>;

// The record as given; nothing is checked until a compile uses it.
Compiler make(std::string name, std::vector<std::string> native_gates, std::uint64_t n_qubits,
              std::vector<Link> connectivity, std::optional<std::uint8_t> optimization_level) {
  // An omitted optimization_level becomes 1, and the other fields are moved in exactly as passed.
  return Compiler{std::move(name), std::move(native_gates), n_qubits, std::move(connectivity),
                  optimization_level.value_or(1)};
}

// A failed compile is raised through compile_error; on success the compiled DAG is moved out of
// the result.
Result<kq::QuantumDAG> compile(const Compiler& c, const kq::QuantumDAG& dag) {
  auto out = c.compile(dag);
  if (!out) return compile_error(out.error());
  return std::move(*out);
}

std::string compiler_repr(const Compiler& c) {
  std::string gates = "[";
  // Each native gate name is quoted by kq::quoted_text and separated by ", ", so two gates show as
  // a bracketed pair of quoted names.
  for (std::size_t i = 0; i < c.native_gates.size(); ++i) {
    if (i > 0) gates += ", ";
    gates += kq::quoted_text(c.native_gates[i]);
  }
  gates += "]";
  // Only the name, qubit count and gates appear; connectivity and optimization level are left out.
  // The name sits inside single quotes without escaping.
  return fmt::format("Compiler(backend='{}', n_qubits={}, gates={})", c.name, c.n_qubits, gates);
}

struct Table {
  // optimization_level=None in the signature is what lets make substitute 1.
  static constexpr auto constructor = ctor<&make>("(name, native_gates, n_qubits, connectivity, optimization_level=None)");
  static constexpr auto methods = std::tuple{
      method<&compile>("compile(dag)", "Compile a circuit for the target backend."),
  };
  static constexpr auto repr = &compiler_repr;
  static constexpr const char* doc = "Python wrapper around the native compiler.";
};

}  // namespace

PyTypeObject* CompilerClass::type() { return class_type<CompilerClass, Table>(); }

}  // namespace kq::bind
