#pragma once
// Plain gate records exchanged with Python as (name, qubits, params) and (name, qubits).
#include <cstdint>
#include <string>
#include <vector>

namespace kq {

/// A gate record with numeric parameters.
struct NamedGate {
  std::string name;
  std::vector<std::uint64_t> qubits;
  std::vector<double> params;
  friend bool operator==(const NamedGate&, const NamedGate&) = default;
};

/// A gate record without parameters.
struct NamedQubitGate {
  std::string name;
  std::vector<std::uint64_t> qubits;
  friend bool operator==(const NamedQubitGate&, const NamedQubitGate&) = default;
};

}  // namespace kq
