#pragma once
// The JSON circuit format as plain records: one SerializedCircuit holding one SerializedOp
// per operation and one SerializedMetadata. The writer turns a circuit into records and
// records into pretty-printed text; the reader turns text into records and the rebuild
// records into a circuit.
//
// Besides the five classic keys, an operation record may carry three extra keys, written
// only when the operation needs them and skipped by readers that do not know them:
// "condition" (the node's classical condition), "param_exprs" (the trees of expression
// parameters, parallel to "params") and "matrix" (the rows of a UNITARY's matrix).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/param_expr.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::json {

/// The "condition" key: run only when classical bit `cbit` holds `value`.
struct SerializedCondition {
  std::uint64_t cbit = 0;
  std::uint64_t value = 0;
};

/// One operation node.
struct SerializedOp {
  std::string op_type;                      ///< OpType::name of the node's operation
  std::vector<std::uint64_t> qubits;        ///< as stored, in the node's order
  std::vector<std::uint64_t> classical_bits;  ///< the measured bit of add_measure nodes
  std::vector<double> params;               ///< Const value, tree value, or 0.0 for symbols
  std::vector<std::string> param_names;     ///< bare Variable name, else ""
  std::optional<SerializedCondition> condition;
  /// Empty when no parameter is an expression; else one entry per parameter, none for a
  /// Const or bare Variable, the whole parameter for an expression.
  std::vector<std::optional<ParamExpr>> param_exprs;
  /// The rows of a UNITARY's matrix, row 0 first.
  std::optional<RowList> matrix;

  /// The record of one circuit node.
  static SerializedOp from_node(const DagNode& node);
};

/// The circuit's metadata.
struct SerializedMetadata {
  std::optional<std::string> name;
  std::optional<std::string> target_backend;
  std::uint8_t optimization_level = 0;
};

/// A whole circuit.
struct SerializedCircuit {
  std::uint64_t n_qubits = 0;
  std::uint64_t n_cbits = 0;
  std::vector<SerializedOp> instructions;  ///< in topological order
  SerializedMetadata metadata;
  std::vector<std::string> parameters;  ///< registry names in first-appearance order

  /// The record of `dag`: counts, one record per operation node in topological order,
  /// metadata and registry names. Only reads the circuit.
  static SerializedCircuit from_dag(const QuantumDAG& dag);

  /// The pretty-printed text (two-space indentation, no final line feed). Fails (a value
  /// error) only for
  /// a record the reader would refuse: a count above kMaxInterchangeCount, or an
  /// expression nested beyond the reader's depth limit. Stops (Interrupted) when the host
  /// asks (interrupt.h) between operations.
  std::expected<std::string, Error> to_json() const;

  /// Reads one record from `text` (which must hold exactly one JSON value). The error (a
  /// value error) ends with " at line L column C".
  static std::expected<SerializedCircuit, Error> read_json(std::string_view text);

  /// A new circuit from the record. Fails (a value error naming the field or the record) on a
  /// count above kMaxInterchangeCount, a record with classical bits but no qubit, a
  /// qubit list that does not fit its kind, or a malformed "matrix". Stops the call like
  /// QuantumDAG::add_op on a qubit out of range or named twice.
  std::expected<QuantumDAG, Error> to_dag() const;
};

/// The circuit of `text`: what read_json then to_dag give, errors and stops alike, built
/// as the text is read (without keeping the records when the counts come first).
std::expected<QuantumDAG, Error> read_dag_json(std::string_view text);

/// The text of `dag`: what from_dag then to_json give, refusals alike, written as each
/// operation's record is made (the records are never all held). Stops (Interrupted) when the
/// host asks (interrupt.h) between operations.
std::expected<std::string, Error> write_dag_json(const QuantumDAG& dag);

/// Nesting levels (arrays and objects) the reader accepts; one more is refused with
/// "recursion limit exceeded".
inline constexpr int kMaxJsonDepth = 127;

/// The refusal of a count above kMaxInterchangeCount, naming the field; none within it.
std::optional<std::string> count_limit_error(const SerializedCircuit& c);

}  // namespace kq::json
