#include "kq/ir/sv/pauli_expectation.h"

#include <bit>
#include <utility>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {

std::int64_t first_flip_beyond(std::span<const std::uint8_t> codes, std::uint64_t n_qubits) {
  for (std::size_t l = n_qubits; l < codes.size(); ++l) {
    if (codes[l] == kPauliX || codes[l] == kPauliY) return static_cast<std::int64_t>(l);
  }
  return -1;
}

double pauli_expectation(std::span<const std::complex<double>> amps, std::span<const std::uint8_t> codes) {
  const std::uint64_t dim = amps.size();
  KQ_CHECK(std::has_single_bit(dim), "state of {} amplitudes is not a power of two", dim);
  const auto n = static_cast<std::uint64_t>(std::countr_zero(dim));
  const std::int64_t beyond = first_flip_beyond(codes, n);
  KQ_CHECK(beyond < 0, "Pauli {} at position {} acts on no qubit of a {}-qubit state",
           codes[static_cast<std::size_t>(std::max<std::int64_t>(beyond, 0))] == kPauliX ? "X" : "Y", beyond, n);
  // P|k> = i^ny (-1)^popcount(k & sign) |k ^ flip>: each Y gives +i on bit 0 and -i on bit
  // 1, each Z gives -1 on bit 1. Positions from n upwards are I here.
  std::uint64_t flip = 0, sign = 0;
  unsigned ny = 0;
  for (std::size_t l = 0; l < codes.size() && l < n; ++l) {
    const std::uint64_t bit = std::uint64_t{1} << l;
    if (codes[l] == kPauliX) {
      flip |= bit;
    } else if (codes[l] == kPauliY) {
      flip |= bit, sign |= bit, ++ny;
    } else if (codes[l] == kPauliZ) {
      sign |= bit;
    }
  }
  const unsigned quarter_turns = ny % 4;
  double sum = 0.0;
  for (std::uint64_t k = 0; k < dim; ++k) {
    const std::complex<double> a = amps[k];
    // z = c_k a, exact: a swap of parts and sign changes only.
    double re = a.real(), im = a.imag();
    for (unsigned t = 0; t < quarter_turns; ++t) std::swap(re, im), re = -re;  // times i
    if (std::popcount(k & sign) & 1) re = -re, im = -im;
    const std::complex<double> b = amps[k ^ flip];
    const double term = re * b.real() + im * b.imag();
    sum += term;
  }
  return sum;
}

std::expected<std::vector<double>, Error> pauli_expectation_batch(const QuantumDAG& circuit,
                                                                    std::vector<std::vector<std::uint8_t>> strings) {
  const std::uint64_t n = circuit.n_qubits();
  for (std::size_t s = 0; s < strings.size(); ++s) {
    const std::int64_t l = first_flip_beyond(strings[s], n);
    if (l >= 0) {
      return std::unexpected(Error{
          ErrorKind::Value,
          fmt::format("Pauli string {} has {} at position {}, but the circuit has only {} qubits", s,
                      strings[s][static_cast<std::size_t>(l)] == kPauliX ? "X" : "Y", l, n)});
    }
  }
  auto state = simulate_statevector(circuit);
  if (!state) return std::unexpected(std::move(state.error()));
  std::vector<double> values;
  values.reserve(strings.size());
  for (const auto& codes : strings) values.push_back(pauli_expectation(*state, codes));
  return values;
}

}  // namespace kq::sv
