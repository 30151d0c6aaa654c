#pragma once
// One term of an observable: a Pauli string with a complex coefficient.
#include <cstdint>
#include <vector>

namespace kq {

/// A weighted Pauli string. `paulis[q]` acts on qubit q: 0 = I, 1 = X, 2 = Y, 3 = Z; other
/// codes act as I, and qubits past the end of the list are I. The weight is
/// coef_re + i coef_im. An observable is a list of terms.
struct PauliTerm {
  std::vector<std::uint8_t> paulis;
  double coef_re = 0.0;
  double coef_im = 0.0;
};

}  // namespace kq
