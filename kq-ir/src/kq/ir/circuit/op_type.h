#pragma once
// One circuit operation: its kind and payload (angles, a custom name with parameters, or
// a matrix). A circuit node holds an OpType plus its own qubit list.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq {

/// The 40 operation kinds, in their fixed order.
enum class OpKind : std::uint8_t {
  H, X, Y, Z, S, Sdg, T, Tdg, SX, SXdg, Id,
  Rx, Ry, Rz, R1, U, P,
  CNOT, CZ, CY, SWAP, ISWAP, ECR,
  Rzz, Rxx, Ryy, CRx, CRz, CP, Cu,
  CCX, CSWAP,
  Measure, MeasureAll, Barrier, Reset, Input, Output,
  Custom, Unitary,
};

inline constexpr int kOpKindCount = 40;

/// An operation with its payload. Copies are deep.
class OpType {
 public:
  /// A kind without payload (H, CNOT, Measure, ...). Precondition: the kind takes no payload.
  OpType(OpKind kind);  // NOLINT: kinds convert naturally
  /// A kind with angles: one for Rx, Ry, Rz, R1, P, Rzz, Rxx, Ryy, CRx, CRz, CP; theta, phi,
  /// lambda for U and Cu. Precondition: as many angles as the kind takes.
  OpType(OpKind kind, std::vector<ParamExpr> angles);
  /// A Custom operation with its own name and any number of parameters.
  static OpType custom(std::string name, std::vector<ParamExpr> params);
  /// A Unitary operation holding `m`.
  static OpType unitary(Matrix m);

  OpKind kind() const { return kind_; }

  /// Name text: the kind name, "iSWAP" for ISWAP, "UNITARY" for Unitary, a Custom's own name.
  std::string name() const;
  /// Arity: fixed by kind; 0 for Custom; floor(log2(rows)) for Unitary (0 for 0 or 1 rows).
  std::uint64_t num_qubits() const;
  /// The parameters in payload order (theta, phi, lambda for U and Cu; a Custom's list).
  std::span<const ParamExpr> params() const { return params_; }
  /// The Unitary payload. Precondition: kind() == Unitary.
  const Matrix& unitary_matrix() const;

  /// The same kind with every parameter passed through ParamExpr::bind.
  OpType bind(const ParamValues& values) const;
  OpType clone() const { return *this; }
  /// Structural equality (same kind, equal payload; Unitary entries compared as doubles).
  bool eq(const OpType& other) const;
  friend bool operator==(const OpType& a, const OpType& b) { return a.eq(b); }

  /// Debug text, e.g. H, ISWAP, Rx(Const(0.5)), Custom("foo", [Const(1.0)]), Unitary(...).
  std::string debug_text() const;
  /// The debug text in bounded form, for messages: a Unitary as its shape ("Unitary(4x4)"),
  /// a Custom name, a parameter list and each parameter's text capped.
  std::string message_text() const;

  /// The matrix as rows, or none for kinds without one (Custom logs a warning first).
  /// Stops the call on an unbound symbol.
  std::optional<RowList> matrix_rows() const;
  /// The dense unitary: first listed qubit = most significant bit of the local index;
  /// an identity of side 2^num_qubits() for kinds without a matrix.
  Matrix matrix() const;

 private:
  OpType() = default;
  OpKind kind_ = OpKind::H;
  std::vector<ParamExpr> params_;
  std::string custom_name_;
  Matrix matrix_;
};

}  // namespace kq
