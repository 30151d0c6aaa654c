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
  Tableau,   ///< StabilizerTableau.apply_gate and from_gate_list: exact upper-case names,
             ///< unknown names refused
  Count,
};

inline constexpr std::size_t kNameDialectCount = static_cast<std::size_t>(NameDialect::Count);

/// True for the dialects the system writes rather than reads.
constexpr bool is_written(NameDialect d) { return d == NameDialect::Qasm3; }

/// One name column per dialect. A read dialect lists the names a kind answers to there,
/// separated by single spaces ("cp cr1 cphase"), in lower case except the tableau's, which
/// matches exact upper-case names ("CX CNOT"); a written dialect holds the one text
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

/// The Clifford rule of a kind for the stabilizer tableau, as steps applied left to right:
/// h, s (Hadamard, phase) on the first qubit, H, S on the second; c the CNOT from the first
/// to the second; w the swap of the two; x, y, z the Pauli on the first qubit. "." leaves
/// the tableau as it is and reads no qubit. Example: CZ is "HcH", H on the target around a
/// CNOT. Kinds not listed have no rule. Constant data, so the tableau builds one loop per
/// rule at compile time.
struct CliffordRule {
  OpKind kind;
  std::string_view steps;
};

inline constexpr CliffordRule kCliffordRules[] = {
    {OpKind::H, "h"},       {OpKind::S, "s"},         {OpKind::Sdg, "sss"},     {OpKind::X, "x"},
    {OpKind::Y, "y"},       {OpKind::Z, "z"},         {OpKind::SX, "hsh"},      {OpKind::SXdg, "hsssh"},
    {OpKind::CNOT, "c"},    {OpKind::CZ, "HcH"},      {OpKind::CY, "SSScS"},    {OpKind::SWAP, "w"},
    {OpKind::Id, "."},      {OpKind::Barrier, "."},
};

/// The steps of `kind`'s Clifford rule, or empty when it has none.
constexpr std::string_view clifford_rule(OpKind kind) {
  for (const CliffordRule& r : kCliffordRules) {
    if (r.kind == kind) return r.steps;
  }
  return {};
}

/// The qubits a rule reads: 2 when a step acts on the second qubit, 0 for ".", else 1.
constexpr std::size_t clifford_arity(std::string_view steps) {
  if (steps == ".") return 0;
  return steps.find_first_of("HScw") != std::string_view::npos ? 2 : 1;
}

/// All 40 records, indexed by kind number.
std::span<const GateInfo> gate_catalogue();

/// The record of one kind.
const GateInfo& gate_info(OpKind kind);

/// 1/sqrt(2) as used by H and ECR (bit pattern 3FE6A09E667F3BCC).
inline constexpr double kInvSqrt2H = 0.7071067811865475;
/// The double nearest sqrt(1/2), used by T and Tdg (bit pattern 3FE6A09E667F3BCD).
inline constexpr double kInvSqrt2T = 0.7071067811865476;

}  // namespace kq
