#include "kq/ir/sv/msb_order.h"

#include <array>
#include <complex>
#include <cstdint>
#include <utility>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

// Bits 0..63 of x in reverse order, a byte at a time.
std::uint64_t reverse_bits64(std::uint64_t x) {
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      for (unsigned b = 0; b < 8; ++b) t[v] |= static_cast<std::uint8_t>(((v >> b) & 1u) << (7 - b));
    }
    return t;
  }();
  std::uint64_t r = 0;
  for (int byte = 0; byte < 8; ++byte, x >>= 8) r = (r << 8) | table[x & 0xffu];
  return r;
}

}  // namespace

// Pieces of the output are filled on the pool; each gathers from the input.
StateVector reversed_bit_order(const StateVector& a, unsigned n) {
  const std::uint64_t len = a.size();
  StateVector b(len);
  if (n == 0) {
    b[0] = a[0];
    return b;
  }
  pool::for_each_range(
      len, len / 64,
      [&](std::uint64_t start, std::uint64_t end) {
        for (std::uint64_t j = start; j < end; ++j) b[j] = a[reverse_bits64(j) >> (64 - n)];
      },
      n >= 16);
  return b;
}

std::expected<StateVector, Error> simulate_statevector_msb(const QuantumDAG& circuit) {
  auto r = simulate_statevector(circuit);
  if (!r) return r;
  const auto n = static_cast<unsigned>(circuit.n_qubits());
  if (auto fits = check_dense_state(n, sizeof(std::complex<double>), false, "reversed statevector"); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  StateVector reversed = reversed_bit_order(*r, n);
  StateVector().swap(*r);  // the engine's buffer goes before the hand-off
  return reversed;
}

}  // namespace kq::sv
