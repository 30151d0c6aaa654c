#include "kq/ir/sv/perm_scratch.h"

namespace kq::sv {
namespace {

struct PermScratchTag {
  static constexpr const char* kName = "perm scratch buffer";
};
using PermScratch = ThreadScratch<cd, PermScratchTag>;

}  // namespace

StateVector take_perm_scratch(std::uint64_t len, bool parallel) { return PermScratch::take(len, parallel); }

void settle_perm_scratch(StateVector spare) { PermScratch::settle(std::move(spare)); }

PermScratchView perm_scratch_view() { return PermScratch::view(); }

}  // namespace kq::sv
