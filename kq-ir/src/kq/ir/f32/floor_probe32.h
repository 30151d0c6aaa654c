#pragma once
// The single-precision lane's multiply-add floor for the benchmarks (the double engine's and
// the copy floor are in kernels/floor_probes.h).
#include <cstdint>

namespace kq::probe {

/// Complex multiply-adds per second of pair updates in the lane's form (form A in single
/// precision), every pool worker running its own, best of `repeats`: the AVX2 form when
/// SIMD is on, the portable plain form otherwise. A pair update counts four.
double madd_throughput_f32(std::uint64_t repeats);

}  // namespace kq::probe
