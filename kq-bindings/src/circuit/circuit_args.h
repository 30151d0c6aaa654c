#pragma once
// Conversions shared by the circuit classes QuantumDAG and GateSequence: gate names with
// Python's own case mapping, the lenient gate parameters, unitary matrices read through
// their strides, and the arity refusal of the circuit model as a ValueError.
#include <complex>
#include <optional>
#include <string>

#include "bind/error.h"
#include "bind/extract.h"
#include "bind/numpy.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/param_expr.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

/// A str argument lower-cased with full Unicode lower-casing (str.lower).
struct LowerName {
  std::string text;
};
/// A str argument upper-cased with full Unicode upper-casing (str.upper).
struct UpperName {
  std::string text;
};

template <>
struct Extract<LowerName> {
  static Result<LowerName> from(PyObject* o, const Ctx&);
};
template <>
struct Extract<UpperName> {
  static Result<UpperName> from(PyObject* o, const Ctx&);
};

/// One item of a QuantumDAG `params` list; never fails: a number (float conversion) is a
/// Const, else a str a Variable of that name (id 0), else Const 0.0.
template <>
struct Extract<kq::ParamExpr> {
  static Result<kq::ParamExpr> from(PyObject* o, const Ctx&);
};

using MatrixArg = ArrayArg<std::complex<double>, 2>;

/// The matrix of an add_unitary argument: ValueError unless square with a power-of-two
/// side, TypeError unless C- or Fortran-contiguous; element (r, c) is read through the
/// strides, so either memory order gives the matrix as indexed.
Result<kq::Matrix> unitary_argument(const MatrixArg& a);

/// `str.<method>(o)` ("lower", "upper": Python's full Unicode case mapping) called through
/// the str type, so that a str subclass cannot change the mapping. Precondition: o is a str.
Result<std::string> case_mapped_text(PyObject* o, const char* method);

/// Drops the pending error of a lenient conversion. What no lenient reading may hide stays
/// pending and is returned: an internal failure that came back through Python, exceptions
/// that are not Exception subclasses (KeyboardInterrupt, SystemExit, ...) and MemoryError.
Result<void> discard_conversion_error();

/// MemoryError with `message`.
std::unexpected<Error> memory_error(std::string message);

/// MemoryError, before anything is allocated, when the tables of a circuit with these
/// counts cannot be indexed or do not fit the memory this process can still take.
Result<void> check_circuit_tables(std::uint64_t n_qubits, std::uint64_t n_cbits);

/// ValueError when an operation of `op`'s kind cannot act on `n_qubits` qubits.
inline Result<void> check_arity(const kq::OpType& op, std::uint64_t n_qubits) {
  if (std::optional<std::string> e = kq::arity_error(op, n_qubits)) return value_error(std::move(*e));
  return {};
}

}  // namespace kq::bind
