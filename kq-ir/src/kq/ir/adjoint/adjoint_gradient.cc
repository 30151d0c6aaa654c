/*
 * Computes the gradient of an observable's expectation for every registered parameter by the
 * adjoint method. prepare_adjoint_circuit supplies the gate list. The forward loop runs psi from
 * |0...0> and, in the cache variant, copies the state after each trainable gate into the thread's
 * leased buffer. apply_observable then turns psi into phi. The backward loop walks the gates in
 * reverse, adds each trainable gate's overlap between phi and the state after that gate, then
 * undoes the gate on phi. The slot index rises forward and falls in reverse gate order, so slot k
 * holds the state after the k-th trainable gate.
 */
#include "kq/ir/adjoint/adjoint_gradient.h"

#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "kq/ir/adjoint/adjoint_cache.h"
#include "kq/ir/adjoint/adjoint_circuit.h"
#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/adjoint/adjoint_observable.h"
#include "kq/ir/adjoint/pair_steps.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/base/timer.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/state/state_checks.h"

namespace kq::adjoint {
namespace {

// Bytes per amplitude; both the cache-limit test and the allocation estimate divide or multiply by
// it.
constexpr std::uint64_t kAmpBytes = sizeof(Amp);

// Milliseconds per phase, used only by write_trace. prep is the time spent rebuilding psi_g; dot
// covers the overlaps and the fused one-qubit backward steps.
struct Clocks {
  double setup = 0, fwd = 0, phi = 0, prep = 0, dot = 0, bw_psi = 0, bw_phi = 0;
};

// Applies the gate's matrix (or its inverse) to a state of `len` amplitudes.
void apply_gate(Amp* state, std::uint64_t len, const AdjointGate& g, bool inverse, bool parallel) {
  const auto& q = g.qubits;
  switch (q.size()) {
    case 0:
      return;  // a global phase
    case 1:
      // One-qubit gates pass their 2x2 row-major matrix, or its inverse, straight to the pair
      // kernel.
      adjoint_apply_pair_gate(state, len, (inverse ? g.inverse : g.forward).data(), q[0], parallel);
      return;
    case 2: {
      // Only the four nonzero entries are passed: for row r this is rows[4r + cols[r]]. For
      // example, cols {0,1,3,2} picks entries 0, 5, 11 and 14.
      if (g.monomial) {
        const auto& cols = inverse ? g.inverse_cols : g.forward_cols;
        const auto& rows = inverse ? g.inverse : g.forward;
        const Amp entries[4] = {rows[cols[0]], rows[4 + cols[1]], rows[8 + cols[2]], rows[12 + cols[3]]};
        adjoint_apply_monomial_pair(state, len, q[0], q[1], cols.data(), entries, parallel);
        return;
      }
      // The 16 row-major entries are copied into a fixed array, and each qubit's bit in the
      // amplitude index is passed as the mask 1 << q.
      std::array<Amp, 16> m;
      std::ranges::copy(inverse ? g.inverse : g.forward, m.begin());
      apply_two_qubit_dense(state, len, q[0], q[1], std::uint64_t{1} << q[0], std::uint64_t{1} << q[1], m, parallel);
      return;
    }
    // Gates on three or more qubits use the dense Eigen matrices.
    default:
      apply_dense_gate(state, len, std::span<const std::uint64_t>(q), inverse ? g.inverse_dense : g.forward_dense,
                       parallel);
  }
}

// Adds gate g's contributions, psi_g being the state right after it.
void add_contributions(const AdjointGate& g, const Amp* phi, const Amp* psi_g, std::uint64_t len, bool parallel,
                       std::vector<double>& gradients) {
  if (g.generator != 0) {
    // The rotation exp(-i t G / 2): d<H>/dt = Im <phi|G|psi_g>.
    gradients[g.fast_param] +=
        g.qubits.size() == 1
            ? adjoint_generator_overlap_im(g.generator, phi, psi_g, len, g.qubits[0], parallel)
            : adjoint_pauli_pair_overlap(phi, psi_g, len, g.generator, g.qubits[0], g.generator, g.qubits[1]);
    return;
  }
  // value is d<H>/dx for this angle. The chain rule scales it by each d x / d name; for example,
  // value 0.4 and slope 0.5 add 0.2 to gradients[k].
  for (const AngleDerivative& d : g.angles) {
    const double value = 2.0 * adjoint_dense_overlap(phi, psi_g, len, g.qubits, d.a, parallel).real();
    for (const auto& [k, slope] : d.terms) gradients[k] += slope * value;
  }
}

// The pauli field is always printed as 0.0. The tests match this line against a fixed pattern, so
// any change to the format must keep it matching.
void write_trace(const AdjointCircuit& c, std::uint64_t dim, bool cache, const Clocks& t) {
  const std::string line = fmt::format(
      "KQ_ADJ_TRACE n={} dim={} gates={} params={} variant={} setup={:.1f}ms fwd={:.1f}ms phi={:.1f}ms "
      "ip[prep={:.1f} pauli={:.1f} dot={:.1f}]ms bw_psi={:.1f}ms bw_phi={:.1f}ms\n",
      c.n_qubits, dim, c.gates.size(), c.names.size(), cache ? "cache" : "recompute", t.setup, t.fwd, t.phi, t.prep,
      0.0, t.dot, t.bw_psi, t.bw_phi);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Both loops return this at their next poll. The lease's destructor still gives a buffer back to
// the thread.
std::unexpected<Error> interrupted() { return fail(ErrorKind::Interrupted, "interrupted"); }

}  // namespace

// With no trainable gates nothing is stored, so the cache variant is chosen at any size. At n >=
// 64 the shift cannot be formed, so recompute is chosen. Example: with n = 20 and a 2^29 limit,
// 2^29/16/32 = 2^20 lets 32 gates fit, while 2^29/16/33 = 1016800 falls below 2^20.
bool cache_variant(std::uint64_t trainable_gates, std::uint64_t n_qubits, std::uint64_t cache_limit_bytes) {
  if (trainable_gates == 0) return true;
  if (n_qubits >= 64) return false;
  const std::uint64_t dim_bytes = (std::uint64_t{1} << n_qubits);
  // S * dim * 16 <= limit, without overflow.
  return dim_bytes <= cache_limit_bytes / kAmpBytes / trainable_gates;
}

std::expected<AdjointResult, Error> adjoint_gradient(const QuantumDAG& circuit, std::span<const PauliTerm> observable,
                                                     const ParamValues& values) {
  // Uses the default 512 MiB limit on stored states.
  return adjoint_gradient_with_limit(circuit, observable, values, kCacheLimitBytes);
}

std::expected<AdjointResult, Error> adjoint_gradient_with_limit(const QuantumDAG& circuit,
                                                                std::span<const PauliTerm> observable,
                                                                const ParamValues& values,
                                                                std::uint64_t cache_limit_bytes) {
  // Read once per call. The timings are gathered either way and written only when the flag is set.
  const bool trace = settings::flag<"KQ_ADJ_TRACE">();
  Clocks clocks;
  Stopwatch watch;
  const std::uint64_t n = circuit.n_qubits();

  // Preparing first means a missing parameter fails before the lease is taken or any state is
  // allocated.
  auto prepared = prepare_adjoint_circuit(circuit, values);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const AdjointCircuit& c = *prepared;
  // X/Y codes beyond the qubits are refused here, still before any allocation.
  if (auto ok = check_flips_inside("grad", observable, n); !ok) return std::unexpected(std::move(ok.error()));
  // 2^60 amplitudes of 16 bytes already reach 2^64 bytes, so larger n is refused before the shift
  // below.
  if (n >= 60) {
    return failf(ErrorKind::Memory, "adjoint gradient on {} qubits needs more bytes than a 64-bit size can hold", n);
  }
  const std::uint64_t dim = std::uint64_t{1} << n;
  const bool par = parallel_run(n);
  const std::uint64_t slots = c.trainable_count;
  const bool cache = cache_variant(slots, n, cache_limit_bytes);

  // Taken only after the refusals that need no memory. From here every return, including an
  // interruption and the memory refusal below, puts a buffer back through the destructor.
  CacheLease lease;
  const std::uint64_t stored = cache ? slots * dim : 0;
  // A new store is needed only when the thread's buffer has room for fewer than S * dim
  // amplitudes. Otherwise the held buffer is reused and is not counted again.
  const bool fresh_store = cache && lease.taken.capacity() < stored;
  {
    // psi, phi and the observable's temporary, the scratch state when recomputing, and a
    // new cache buffer when the thread's is too small.
    const std::uint64_t states = cache ? 3 : 4;
    std::uint64_t amps = 0, bytes = 0;
    // Any overflow in states * dim plus the store, or in the byte count, becomes UINT64_MAX, so
    // check_allocation refuses instead of seeing a wrapped small number. Example: n = 20 and S =
    // 32 need (3 + 32) * 2^20 amplitudes, which is 560 MiB.
    if (__builtin_mul_overflow(states, dim, &amps) || __builtin_add_overflow(amps, fresh_store ? stored : 0, &amps) ||
        __builtin_mul_overflow(amps, kAmpBytes, &bytes)) {
      bytes = UINT64_MAX;
    }
    if (auto ok = check_allocation(bytes, fmt::format("adjoint gradient on {} qubits", n)); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  if (cache) {
    if (fresh_store) {
      // The old buffer is dropped from taken before the new one is allocated. The destructor then
      // gives back kept, which is the larger of the two.
      lease.taken = AmpBuffer{};
      lease.kept = AmpBuffer(stored);
    } else {
      // Reused in place; fresh_store being false means its capacity is already at least stored.
      lease.kept = std::move(lease.taken);
      lease.kept.set_size(stored);
    }
  } else {
    lease.kept = std::move(lease.taken);  // given back untouched
  }
  Amp* store = cache ? lease.kept.data() : nullptr;

  // psi starts as |0...0>: amplitude 1 at index 0 and zero everywhere else.
  AmpBuffer psi = AmpBuffer::zeros(dim, par);
  psi.data()[0] = 1.0;
  clocks.setup = watch.elapsed_ms();

  InterruptPoll poll;
  watch.restart();
  std::uint64_t slot = 0;
  for (const AdjointGate& g : c.gates) {
    if (poll.stop()) return interrupted();
    // Trainable one-qubit gates with a pair plan apply the gate and fill their slot in one step.
    // All other gates apply the gate and then copy the state into the slot.
    if (cache && g.trainable && g.qubits.size() == 1) {
      if (const auto plan = pair_plan(dim, g.qubits[0], par)) {
        forward_pair_copy(psi.data(), store + (slot++) * dim, dim, g.forward.data(), g.qubits[0], *plan);
        continue;
      }
    }
    apply_gate(psi.data(), dim, g, false, par);
    if (cache && g.trainable) adjoint_parallel_copy(psi.data(), store + (slot++) * dim, dim, par);
  }
  clocks.fwd = watch.elapsed_ms();

  watch.restart();
  // phi becomes H psi, with tmp as the observable's working state.
  AmpBuffer phi = AmpBuffer::zeros(dim, par);
  AmpBuffer tmp = AmpBuffer::zeros(dim, par);
  apply_observable(phi.data(), tmp.data(), psi.data(), n, observable, par);
  clocks.phi = watch.elapsed_ms();

  // One entry per registry name, each starting at 0. A name no gate depends on stays exactly 0.
  std::vector<double> gradients(c.names.size(), 0.0);
  // Only the recompute variant needs scratch, which holds psi_g for each trainable gate.
  AmpBuffer scratch = cache ? AmpBuffer{} : AmpBuffer(dim);
  // The observable's temporary is free from here on: the fused steps keep terms there.
  double* terms = reinterpret_cast<double*>(tmp.data());
  // slot starts one past the last stored state and is decremented before each use.
  slot = slots;
  // Using g-- > 0 runs g from size-1 down to 0 without unsigned wrap, and runs zero times on an
  // empty gate list.
  for (std::size_t g = c.gates.size(); g-- > 0;) {
    if (poll.stop()) return interrupted();
    const AdjointGate& gate = c.gates[g];
    // One-qubit generator gates with a pair plan fold the overlap and the backward steps into
    // back_pair_step. This path consumes a slot exactly as the forward loop produced it.
    if (gate.generator != 0 && gate.qubits.size() == 1) {
      if (const auto plan = pair_plan(dim, gate.qubits[0], par)) {
        KQ_CHECK(slot > 0, "cached gradient gate has no cache slot");
        --slot;
        watch.restart();
        BackPairStep step;
        // Exactly one of psi and stored is non-null: psi when recomputing, the stored slot when
        // caching.
        step.psi = cache ? nullptr : psi.data();
        step.stored = cache ? store + slot * dim : nullptr;
        step.phi = phi.data();
        step.inverse = gate.inverse.data();
        step.forward = gate.forward.data();
        step.bottom = terms;
        step.len = dim;
        step.q = gate.qubits[0];
        step.code = gate.generator;
        gradients[gate.fast_param] += back_pair_step(step, *plan);
        clocks.dot += watch.elapsed_ms();
        continue;
      }
    }
    // Recompute: undoing gate g first leaves psi as the state before g, and psi_g is rebuilt from
    // it in scratch.
    if (!cache) {
      watch.restart();
      apply_gate(psi.data(), dim, gate, true, par);
      clocks.bw_psi += watch.elapsed_ms();
    }
    // The same gates were trainable in the forward loop, so the decremented slot is this gate's
    // state.
    if (gate.trainable) {
      KQ_CHECK(slot > 0, "cached gradient gate has no cache slot");
      --slot;
      watch.restart();
      const Amp* psi_g = nullptr;
      if (cache) {
        psi_g = store + slot * dim;
      } else {
        adjoint_parallel_copy(psi.data(), scratch.data(), dim, par);
        apply_gate(scratch.data(), dim, gate, false, par);
        psi_g = scratch.data();
      }
      clocks.prep += watch.elapsed_ms();
      watch.restart();
      add_contributions(gate, phi.data(), psi_g, dim, par, gradients);
      clocks.dot += watch.elapsed_ms();
    }
    watch.restart();
    // phi is undone only after the contribution, because the overlap at gate g needs phi carried
    // back through the later gates only.
    apply_gate(phi.data(), dim, gate, true, par);
    clocks.bw_phi += watch.elapsed_ms();
  }
  if (trace) write_trace(c, dim, cache, clocks);
  return AdjointResult{c.names, std::move(gradients)};
}

}  // namespace kq::adjoint
