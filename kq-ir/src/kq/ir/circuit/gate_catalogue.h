#pragma once
// The operation catalogue: one record per kind, read by the names, the arities, the
// matrices and the gate records. A new kind is one new row.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"

namespace kq {

/// The ways of writing gate names the system reads or writes; each is one name column of
/// the catalogue. A new dialect is one more enumerator before Count plus its column in every row.
enum class NameDialect : std::uint8_t {
  AddGate,   ///< QuantumDAG.add_gate: names lower-cased by the caller; unknown names refused
  GateList,  ///< GateSequence.to_dag: ASCII letters folded; unknown names become Custom
  Qasm2,     ///< from_qasm2's built-in gates: ASCII letters folded; statements and qelib1.inc
             ///< gates without a kind of their own are read elsewhere
  Qasm3,     ///< to_qasm3 writes: the one statement name of a kind, as written
  Count,
};

inline constexpr std::size_t kNameDialectCount = static_cast<std::size_t>(NameDialect::Count);

/// True for the dialects the system writes rather than reads.
constexpr bool is_written(NameDialect d) { return d == NameDialect::Qasm3; }

/// One name column per dialect. A read dialect lists the lower-case names a kind answers to
/// there, separated by single spaces ("cp cr1 cphase"); a written dialect holds the one text
/// written for the kind, modifiers and case included ("inv @ sx", "U"). Empty when the
/// dialect has no name for the kind.
using DialectNames = std::array<std::string_view, kNameDialectCount>;

/// Builds the matrix rows of a kind from its angles (already numbers, payload order).
using MatrixBuilder = RowList (*)(std::span<const double> angles);

/// What the circuit model knows about one kind.
struct GateInfo {
  OpKind kind;
  std::string_view debug_name;   ///< text in debug output ("ISWAP")
  std::string_view name;         ///< name text ("iSWAP"); empty for Custom (its own name)
  std::string_view record_name;  ///< name in exported gate records ("iswap", "unknown")
  std::uint8_t arity;            ///< qubit count (0 for Custom; Unitary computes its own)
  std::uint8_t n_params;         ///< angle count (Custom takes any number)
  bool fixed_arity;              ///< an appended node must list exactly `arity` qubits
  MatrixBuilder matrix;          ///< nullptr for kinds without a matrix of their own
  DialectNames names;            ///< names, indexed by NameDialect
};

/// All 40 records, indexed by kind number.
std::span<const GateInfo> gate_catalogue();

/// The record of one kind.
const GateInfo& gate_info(OpKind kind);

/// 1/sqrt(2) as used by H and ECR (bit pattern 3FE6A09E667F3BCC).
inline constexpr double kInvSqrt2H = 0.7071067811865475;
/// The double nearest sqrt(1/2), used by T and Tdg (bit pattern 3FE6A09E667F3BCD).
inline constexpr double kInvSqrt2T = 0.7071067811865476;

}  // namespace kq
