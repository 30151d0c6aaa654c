/*
 * Builds RouterError values and turns them into the text users see. Each of the four factories
 * sets only the fields that its kind's message reads.
 */
#include "kq/router/routing_result.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kq::router {

RouterError RouterError::too_many_qubits(std::uint64_t circuit, std::uint64_t device) {
  RouterError e;
  e.kind = Kind::TooManyQubits;
  e.circuit_qubits = circuit;
  e.device_qubits = device;
  return e;
}

RouterError RouterError::no_valid_swap(std::vector<std::uint64_t> qubits) {
  RouterError e;
  e.kind = Kind::NoValidSwap;
  e.qubits = std::move(qubits);
  return e;
}

RouterError RouterError::gate_not_routable(std::string name, std::vector<std::uint64_t> qubits) {
  RouterError e;
  e.kind = Kind::GateNotRoutable;
  e.text = std::move(name);
  e.qubits = std::move(qubits);
  return e;
}

RouterError RouterError::interrupted() {
  RouterError e;
  e.kind = Kind::Interrupted;
  return e;
}

std::string RouterError::message() const {
  switch (kind) {
    case Kind::TooManyQubits:
      return fmt::format("Cannot route: circuit has {} qubits but device has only {}", circuit_qubits, device_qubits);
    case Kind::NoValidSwap:
      // The stuck gate's logical qubits are printed comma-separated, for example [0, 3].
      return fmt::format("No valid SWAP found to make progress (stuck at gate on qubits [{}])", fmt::join(qubits, ", "));
    case Kind::TokenSwapFailed:
      return fmt::format("Token swap failed: {}", text);
    case Kind::GateNotRoutable:
      // Only the number of qubits is printed, not their indices.
      return fmt::format("Cannot route gate {} on {} qubits: decompose it into one- and two-qubit gates first", text,
                         qubits.size());
    case Kind::Interrupted:
      return "interrupted";
  }
  // Reached only for a kind value outside the enumerators; it yields an empty string.
  return {};
}

}  // namespace kq::router
