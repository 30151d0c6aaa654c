/*
 * Decides whether two operations on given qubit lists may be exchanged, looking only at their
 * kinds and positions. operations_commute first accepts any pair that shares no qubit. It then
 * refuses any pair involving a measurement, wire end, barrier or reset, and accepts equal kinds on
 * the same ordered list. Otherwise it dispatches on the list sizes to the single against single,
 * single against pair, or pair against pair rules. Lists of three or more qubits commute only by
 * the disjoint or same-kind rules.
 */
#include "kq/ir/circuit/commutation.h"

#include <algorithm>

namespace kq {

namespace {

// Kinds that act along the Z axis; Id is in this group, so it commutes with each of them.
bool is_z_type(OpKind k) {
  switch (k) {
    case OpKind::Z: case OpKind::S: case OpKind::Sdg: case OpKind::T: case OpKind::Tdg:
    case OpKind::Id: case OpKind::Rz: case OpKind::R1: case OpKind::P:
      return true;
    default:
      return false;
  }
}

bool is_x_type(OpKind k) { return k == OpKind::X || k == OpKind::SX || k == OpKind::SXdg || k == OpKind::Rx; }
bool is_y_type(OpKind k) { return k == OpKind::Y || k == OpKind::Ry; }
bool is_diagonal_pair(OpKind k) { return k == OpKind::CZ || k == OpKind::Rzz || k == OpKind::CP; }

// Two one-qubit kinds commute only when both fall in the same axis group. X against Id therefore
// gives false, since Id is only in the Z group.
bool commute_single_qubit(OpKind a, OpKind b) {
  return (is_z_type(a) && is_z_type(b)) || (is_x_type(a) && is_x_type(b)) || (is_y_type(a) && is_y_type(b));
}

// s acts on qubit q, and p acts on (p0, p1). For CNOT, position 0 is the control, where Z-type
// kinds pass, and position 1 is the target, where X-type kinds or Id pass. Pair kinds not listed
// give false.
bool commute_single_with_pair(OpKind s, std::uint64_t q, OpKind p, std::uint64_t p0, std::uint64_t p1) {
  const bool on0 = q == p0, on1 = q == p1;
  switch (p) {
    case OpKind::CNOT:
      if (on0) return is_z_type(s);
      if (on1) return is_x_type(s) || s == OpKind::Id;
      return true;
    case OpKind::CZ:
    case OpKind::Rzz:
      return (on0 || on1) ? is_z_type(s) : true;
    case OpKind::Rxx:
      return (on0 || on1) ? (is_x_type(s) || s == OpKind::Id) : true;
    case OpKind::Ryy:
      return (on0 || on1) ? (is_y_type(s) || s == OpKind::Id) : true;
    default:
      return false;
  }
}

// Diagonal pair kinds commute only on the same ordered pair; CZ against CZ also commutes with the
// pair swapped. Rzz on (0, 1) against Rzz on (1, 0) is false.
bool commute_pairs(OpKind a, std::span<const std::uint64_t> qa, OpKind b, std::span<const std::uint64_t> qb) {
  if (is_diagonal_pair(a) && is_diagonal_pair(b) && qa[0] == qb[0] && qa[1] == qb[1]) return true;
  if (a == OpKind::CZ && b == OpKind::CZ && qa[0] == qb[1] && qa[1] == qb[0]) return true;
  return false;
}

bool is_stop_kind(OpKind k) {
  return k == OpKind::Measure || k == OpKind::MeasureAll || k == OpKind::Input || k == OpKind::Output ||
         k == OpKind::Barrier || k == OpKind::Reset;
}

}  // namespace

bool operations_commute(const OpType& a, std::span<const std::uint64_t> qa, const OpType& b,
                        std::span<const std::uint64_t> qb) {
  // An empty first list shares no qubit, so it commutes with anything.
  if (qa.empty()) return true;
  const bool shared = std::any_of(qa.begin(), qa.end(),
                                  [&](std::uint64_t q) { return std::find(qb.begin(), qb.end(), q) != qb.end(); });
  if (!shared) return true;
  const OpKind ka = a.kind(), kb = b.kind();
  // Checked before the same-kind rule, so two measurements on one qubit are never exchanged.
  if (is_stop_kind(ka) || is_stop_kind(kb)) return false;
  if (ka == kb && std::equal(qa.begin(), qa.end(), qb.begin(), qb.end())) return true;
  if (qa.size() == 1) {
    if (qb.size() == 2) return commute_single_with_pair(ka, qa[0], kb, qb[0], qb[1]);
    if (qb.size() == 1) return commute_single_qubit(ka, kb);
    return false;
  }
  // Here the pair comes first, so the arguments are swapped to hand commute_single_with_pair the
  // single-qubit operation first.
  if (qa.size() == 2 && qb.size() == 1) return commute_single_with_pair(kb, qb[0], ka, qa[0], qa[1]);
  if (qa.size() == 2 && qb.size() == 2) return commute_pairs(ka, qa, kb, qb);
  return false;
}

}  // namespace kq
