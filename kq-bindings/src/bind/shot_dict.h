#pragma once
// The dict of a sampling call, built straight from its ascending outcome counts.
#include "bind/error.h"
#include "bind/to_python.h"
#include "kq/ir/state/outcome_counts.h"

namespace kq::bind {

/// A new dict {bit string: count} holding exactly the entries of `histogram_of(counts)`:
/// each key is written once into its new str and each count becomes an int once, with
/// no intermediate strings. Keys are inserted in ascending index order (the dict's order is
/// not part of any contract). Polls for interrupts: an interrupted build drops the dict and
/// leaves the host's exception set.
Result<Owned> shot_dict(const kq::OutcomeCounts& counts);

}  // namespace kq::bind
