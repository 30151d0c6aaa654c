#pragma once
// Dynamic circuits, shot by shot: mid-circuit measurements collapse the state, resets
// measure and flip back, classically conditioned operations run only when their bit holds
// the required value. Every shot walks the operations in topological order on a fresh
// state and ends with one basis state drawn from the final probabilities.
#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>

#include "kq/ir/state/shot_histogram.h"
#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// Runs `shots` shots of `circuit` with one ChaCha12 generator seeded by `seed`, whose stream
/// continues from shot to shot: one uniform draw per measured qubit (Measure, Reset, each
/// qubit of MeasureAll) in circuit order, then one for the final basis-state draw. A
/// measurement of qubit q with p0 = sum of |a_i|^2 over bit q clear gives 0 when the draw is
/// below p0, keeps the matching half scaled by 1/sqrt(p0) or 1/sqrt(1 - p0) and zeroes the
/// other. A Measure writes its classical bit, or the bit numbered like its qubit when it has
/// none; MeasureAll writes bit i for qubit i. Every kind but Barrier honours its condition.
/// Classical bits restart at 0 each shot and are not part of the result.
///
/// The keys have n characters and the counts add up to `shots`; 0 shots give an empty
/// histogram without touching the circuit. The result depends on the seed only, not on the
/// worker count. Refuses (Memory) a state that does not fit the machine; stops the call
/// on n > 58 ("capacity overflow"), on a classical bit at or beyond n_cbits when a shot
/// reaches it and on an unbound parameter. Refuses (Value), before any work, an
/// operation no engine can apply (check_op_kind).
std::expected<ShotHistogram, Error> simulate_dynamic_shots(const QuantumDAG& circuit, std::uint64_t shots,
                                                             std::uint64_t seed);

}  // namespace kq::sv
