#include "dag_simulation.h"

#include <array>
#include <span>
#include <utility>

#include "bind/numpy.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/lane_switches.h"
#include "kq/ir/sv/statevector_run.h"
#include "lane_simulation.h"

namespace kq::bind {
namespace {

using kq::sv::StateVector;

// Moves the buffer into a BufferOwner behind a 1-D complex128 array; nothing is copied.
Owned hand_off_state(StateVector&& state) {
  auto* box = new StateVector(std::move(state));
  return Owned{hand_off_buffer(box->data(), box->size(), Elem::Complex128, box,
                               [](void* p) { delete static_cast<StateVector*>(p); })};
}

Result<Owned> hand_off_result(std::expected<StateVector, kq::Error>&& r) {
  if (!r) return core_error(std::move(r.error()));
  return hand_off_state(std::move(*r));
}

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

// b[rev_n(i)] = a[i]: bit q of i becomes bit n - 1 - q. A pure permutation, so exact.
// Pieces of the output are filled on the pool; each gathers from the input.
StateVector reversed_bit_order(const StateVector& a, unsigned n) {
  const std::uint64_t len = a.size();
  StateVector b(len);
  if (n == 0) {
    b[0] = a[0];
    return b;
  }
  const std::uint64_t pieces = n >= 16 ? 64 : 1;
  pool::parallel_chunks(
      len, pieces,
      [&](std::uint64_t start, std::uint64_t count) {
        for (std::uint64_t j = start; j < start + count; ++j) b[j] = a[reverse_bits64(j) >> (64 - n)];
      },
      pieces > 1);
  return b;
}

}  // namespace

Result<Owned> simulate_dag(const kq::QuantumDAG& dag) {
  // KQ_F32 = "1" at the first ask of the process routes simulate through the lane.
  if (kq::f32lane::f32_requested()) return simulate_dag_f32(dag);
  return hand_off_result(kq::sv::simulate_statevector(dag));
}

Result<Owned> simulate_dag_msb(const kq::QuantumDAG& dag) {
  auto r = kq::sv::simulate_statevector(dag);
  if (!r) return core_error(std::move(r.error()));
  const auto n = static_cast<unsigned>(dag.n_qubits());
  if (auto fits = kq::check_dense_state(n, sizeof(std::complex<double>), false, "reversed statevector"); !fits) {
    return core_error(std::move(fits.error()));
  }
  StateVector reversed = reversed_bit_order(*r, n);
  StateVector().swap(*r);  // the engine's buffer goes before the hand-off
  return hand_off_state(std::move(reversed));
}

Result<Owned> simulate_dag_on(const kq::QuantumDAG& dag, std::string device) {
  return hand_off_result(kq::sv::simulate_on_device(dag, device));
}

Result<kq::ShotHistogram> simulate_dag_and_sample(const kq::QuantumDAG& dag, std::uint64_t shots,
                                                      std::uint64_t seed) {
  auto r = kq::sv::simulate_statevector(dag);
  if (!r) return core_error(std::move(r.error()));
  auto counts = kq::sample_shots(std::span<const std::complex<double>>(r->data(), r->size()),
                                     static_cast<unsigned>(dag.n_qubits()), shots, seed);
  if (!counts) return core_error(std::move(counts.error()));
  return std::move(*counts);
}

}  // namespace kq::bind
