#pragma once
// What a routing call hands back: the routed circuit with its layouts, or why it failed.
// Shared by the Python class and the compile pipeline.
#include <cstdint>
#include <string>
#include <vector>

#include "kq/ir/circuit/quantum_dag.h"
#include "kq/router/layout.h"

namespace kq::router {

struct RoutingResult {
  /// The circuit on the device's physical qubits (as many qubits as the device, the
  /// input's classical bits), SWAPs inserted.
  QuantumDAG dag;
  /// Layout the winning routing started from (logical qubit l began on initial_layout
  /// .logical_to_physical[l]).
  Layout initial_layout;
  /// Layout after the last SWAP.
  Layout final_layout;
  /// Number of SWAPs inserted.
  std::uint64_t swaps = 0;
};

/// Why routing failed. message() is the text users see (RuntimeError in Python).
struct RouterError {
  enum class Kind : unsigned char {
    TooManyQubits,   ///< circuit_qubits > device_qubits
    NoValidSwap,     ///< stuck at the gate on `qubits` (logical)
    TokenSwapFailed, ///< `text`; nothing produces it today
    GateNotRoutable, ///< gate `text` on `qubits` (3 or more, or a Custom on 2 or more) whose images are not all linked
    Interrupted,     ///< the host asked the call to stop (interrupt.h) and holds the reason itself
  };
  Kind kind = Kind::NoValidSwap;
  std::uint64_t circuit_qubits = 0;
  std::uint64_t device_qubits = 0;
  std::vector<std::uint64_t> qubits;  ///< logical qubits of the gate routing stopped at
  std::string text;                   ///< TokenSwapFailed's text, GateNotRoutable's gate name

  static RouterError too_many_qubits(std::uint64_t circuit, std::uint64_t device);
  static RouterError no_valid_swap(std::vector<std::uint64_t> qubits);
  static RouterError gate_not_routable(std::string name, std::vector<std::uint64_t> qubits);
  static RouterError interrupted();

  std::string message() const;
};

}  // namespace kq::router
