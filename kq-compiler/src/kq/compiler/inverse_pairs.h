#pragma once
// The fixed table of gate kinds that undo each other, shared by the two cancellation passes.
#include <optional>

#include "kq/ir/circuit/op_type.h"

namespace kq::compiler {

/// The kind that cancels `k` when it follows on the same qubit list, or none (every
/// rotation and parametrised kind, Id included, has none here).
constexpr std::optional<OpKind> inverse_kind(OpKind k) {
  switch (k) {
    case OpKind::H: case OpKind::X: case OpKind::Y: case OpKind::Z:
    case OpKind::CNOT: case OpKind::CZ: case OpKind::CY: case OpKind::SWAP:
      return k;
    case OpKind::S: return OpKind::Sdg;
    case OpKind::Sdg: return OpKind::S;
    case OpKind::T: return OpKind::Tdg;
    case OpKind::Tdg: return OpKind::T;
    case OpKind::SX: return OpKind::SXdg;
    case OpKind::SXdg: return OpKind::SX;
    case OpKind::Id: case OpKind::Rx: case OpKind::Ry: case OpKind::Rz: case OpKind::R1: case OpKind::U: case OpKind::P:
    case OpKind::ISWAP: case OpKind::ECR: case OpKind::Rzz: case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx:
    case OpKind::CRz: case OpKind::CP: case OpKind::Cu: case OpKind::CCX: case OpKind::CSWAP: case OpKind::Measure:
    case OpKind::MeasureAll: case OpKind::Barrier: case OpKind::Reset: case OpKind::Input: case OpKind::Output:
    case OpKind::Custom: case OpKind::Unitary:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kq::compiler
