/*
 * Converts Python arguments of circuit-building calls into core values: case-mapped names,
 * parameter expressions and unitary matrices. It also checks that a circuit's tables can be
 * allocated before they are built. Names must convert as text before str.lower or str.upper runs
 * on them. Parameter conversion tries a number and then a name, and discard_conversion_error drops
 * ordinary conversion errors between the attempts.
 */
#include "circuit/circuit_args.h"

#include <bit>

#include <fmt/format.h>

#include "bind/boundary.h"
#include "bind/ref.h"
#include "kq/ir/base/memory_guard.h"

namespace kq::bind {
namespace {

template <class Name>
Result<Name> mapped_name(PyObject* o, const char* method) {
  // Checked as text first, so the case mapping runs only on values that already convert as text;
  // the text itself is not used again.
  auto text = extract_text(o);
  if (!text) return std::unexpected(std::move(text.error()));
  auto out = case_mapped_text(o, method);
  if (!out) return std::unexpected(std::move(out.error()));
  return Name{std::move(*out)};
}

}  // namespace

Result<std::string> case_mapped_text(PyObject* o, const char* method) {
  // Calls the unbound str method with o as its argument. A failure leaves the Python error
  // pending.
  Ref mapped(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyUnicode_Type), method, "O", o));
  if (!mapped) return pending();
  return extract_text(mapped.get());
}

Result<void> discard_conversion_error() {
  continue_internal_failure_if_any();
  // Errors outside Exception, and MemoryError, stay set and end the call. Any other Exception is
  // cleared so that the next conversion can be tried.
  if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) return pending();
  PyErr_Clear();
  return {};
}

Result<LowerName> Extract<LowerName>::from(PyObject* o, const Ctx&) { return mapped_name<LowerName>(o, "lower"); }

Result<UpperName> Extract<UpperName>::from(PyObject* o, const Ctx&) { return mapped_name<UpperName>(o, "upper"); }

Result<kq::ParamExpr> Extract<kq::ParamExpr>::from(PyObject* o, const Ctx&) {
  if (auto v = extract_f64(o)) return kq::ParamExpr(*v);
  if (auto dropped = discard_conversion_error(); !dropped) return std::unexpected(std::move(dropped.error()));
  if (PyUnicode_Check(o)) {
    // A str that is not a number becomes a variable named by its text.
    if (auto name = extract_text(o)) return kq::ParamExpr::variable(std::move(*name), 0);
    if (auto dropped = discard_conversion_error(); !dropped) return std::unexpected(std::move(dropped.error()));
  }
  // Values that are neither a number nor a str become the constant 0.0.
  return kq::ParamExpr(0.0);
}

Result<kq::Matrix> unitary_argument(const MatrixArg& a) {
  const std::size_t rows = a.shape(0), cols = a.shape(1);
  // has_single_bit(0) is false, so 0x0 fails along with 3x3 and 4x2, while 4x4 passes.
  if (rows != cols || !std::has_single_bit(rows)) {
    return value_error(fmt::format("Unitary matrix must be square with power-of-2 dimension, got {}x{}", rows, cols));
  }
  if (!a.contiguous()) return type_error("The given array is not contiguous");
  kq::Matrix m(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < rows; ++c) {
      m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = element_at(a, r, c);
    }
  }
  return m;
}

std::unexpected<Error> memory_error(std::string message) {
  return std::unexpected(Error{ErrorKind::Memory, std::move(message)});
}

Result<void> check_circuit_tables(std::uint64_t n_qubits, std::uint64_t n_cbits) {
  const std::string what = fmt::format("circuit of {} qubits and {} classical bits", n_qubits, n_cbits);
  const std::optional<std::uint64_t> bytes = kq::QuantumDAG::table_bytes(n_qubits, n_cbits);
  // With no byte count from table_bytes, nothing is allocated and the error has Memory kind.
  if (!bytes) return memory_error(what + " is too large to build");
  if (auto fits = kq::check_allocation(*bytes, what); !fits) return core_error(std::move(fits.error()));
  return {};
}

}  // namespace kq::bind
