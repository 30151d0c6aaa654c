/*
 * Out-of-line double-precision instance of the header's zero_filled template.
 */
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

StateVector zero_filled_state(std::uint64_t len, bool parallel) { return zero_filled<cd>(len, parallel); }

}  // namespace kq::sv
