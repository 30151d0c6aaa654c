#pragma once
// Testing hooks for the benchmark runner (bench/compare.py): the executors' step clock, the
// step list of a circuit's plan, and the two floors a step is measured against (copy
// bandwidth and complex multiply-add throughput on the pool's workers). Registered with the
// other testing hooks; never part of the public surface.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bind/error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

/// Switches the step clock on or off.
void step_clock_switch(bool on);

/// ([(kind word, nanoseconds, steps) per kind in kind order], run nanoseconds, runs).
using StepClockReading =
    std::tuple<std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>, std::uint64_t, std::uint64_t>;
StepClockReading step_clock_read();

/// Zeroes the step clock's sums.
void step_clock_clear();

/// The steps of the plan `dag` runs with, in order: (kind word, qubits, how, folded stages).
/// qubits: the gate's qubit count, 1 or 2 for diagonals, n for Phase, the width of a Fused
/// step, the qubits a Perm step touches. how (Gate steps only, else ""): the executor's
/// own family of the gate, "perm", "diag" or "dense" (sv/gate_family.h). Folded stages: a Fused step's
/// diagonals applied before and after its matrices, 0 for other kinds.
std::vector<std::tuple<std::string, std::uint64_t, std::string, std::uint64_t>> plan_steps(const QuantumDAG& dag);

/// True when the AVX2+FMA kernels (and the probes' AVX2 loops) run.
bool simd_used();

/// Bytes per second of a copy of `bytes` bytes (counted once read and once written) split
/// into one contiguous piece per pool worker, best of `repeats` after one untimed copy.
double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats);

/// Complex multiply-adds per second of one-qubit pair updates held in registers, every pool
/// worker running its own, best of `repeats`: precision "f64" in the double engine's form
/// (form A), "f32" in the single-precision lane's (form A in single precision); the AVX2
/// forms when SIMD is on, the portable plain form otherwise. A pair update counts four.
Result<double> madd_throughput(std::string precision, std::uint64_t repeats);

}  // namespace kq::bind
