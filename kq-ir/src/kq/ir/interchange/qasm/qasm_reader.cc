/*
 * Parses the text into a Program, turns a recorded line error or interruption into an Error, then
 * builds the circuit.
 */
#include "kq/ir/interchange/qasm/qasm_reader.h"

#include <fmt/format.h>

#include "kq/ir/interchange/qasm/qasm_parser.h"
#include "kq/ir/interchange/qasm/qasm_program.h"

namespace kq {

std::expected<QuantumDAG, Error> from_qasm2(std::string_view text) {
  qasm::Program program;
  qasm::Parser parser(text, &program);
  if (!parser.run()) {
    if (parser.error().interrupted) return fail(ErrorKind::Interrupted, "interrupted");
    return failf(ErrorKind::Value, "Could not parse QASM: line {}: {}", parser.error().line, parser.error().what);
  }
  // Refused after a successful parse when only classical registers, or none, were declared.
  if (!program.has_qubits_declared()) return fail(ErrorKind::Value, "Could not parse QASM: no qubit declaration found");
  return program.build();
}

}  // namespace kq
