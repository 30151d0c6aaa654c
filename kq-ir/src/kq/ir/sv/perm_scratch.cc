/*
 * Exposes this thread's double-precision Perm scratch list (length and address) for tests.
 */
#include "kq/ir/sv/perm_scratch.h"

namespace kq::sv {

PermScratchView perm_scratch_view() { return PermScratch::view(); }

}  // namespace kq::sv
