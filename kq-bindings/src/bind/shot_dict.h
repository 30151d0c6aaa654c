#pragma once
// The dict of every sampling call: its entries in ascending outcome order, the same for any
// worker count.
#include <cstdint>

#include "bind/error.h"
#include "bind/to_python.h"
#include "kq/ir/state/outcome_counts.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq::bind {

/// A new dict {bit string: count} holding exactly the entries of `histogram_of(counts)`,
/// in ascending index order: each key is written once into its new str and each count
/// becomes an int once, with no intermediate strings. Polls for interrupts: an interrupted
/// build drops the dict and leaves the host's exception set.
Result<Owned> shot_dict(const kq::OutcomeCounts& counts);

/// The end of a histogram key that holds qubit 0 (bit 0 of the outcome index).
enum class QubitZero : std::uint8_t {
  Last,   ///< the module's usual keys: qubit n - 1 first
  First,  ///< the stabilizer tableau's keys: character i is qubit i
};

/// A new dict holding the entries of `histogram` in ascending outcome order: by the
/// outcome's index, qubit q = bit q, at any key width (a stabilizer key may span 1024
/// qubits), which is the order of the keys compared from the character of qubit n - 1
/// towards that of qubit 0; each key is copied as it stands. Precondition: the keys are
/// '0'/'1' strings of one length, as every sampler makes them. Polls for
/// interrupts while building, as above.
Result<Owned> shot_dict(const kq::ShotHistogram& histogram, QubitZero qubit_zero = QubitZero::Last);

}  // namespace kq::bind
