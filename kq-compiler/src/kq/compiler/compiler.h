#pragma once
// The compile target: plain data built by the Python class and read by the pipeline.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kq/compiler/compile_error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

struct Compiler {
  std::string name;                      ///< backend name, for the representation text only
  std::vector<std::string> native_gates;  ///< compared exactly and case-sensitively
  std::uint64_t n_qubits = 0;            ///< device qubit count for the coupling map
  std::vector<std::pair<std::uint64_t, std::uint64_t>> connectivity;  ///< device links (a, b)
  std::uint8_t optimization_level = 1;

  /// The compiled copy of `dag` (compile_pipeline.h); `dag` is not changed.
  std::expected<QuantumDAG, CompileError> compile(const QuantumDAG& dag) const;
};

}  // namespace kq::compiler
