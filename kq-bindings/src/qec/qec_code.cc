// Python class QECCode: stabilizer code layouts.
#include "qec/qec_code.h"

#include <cstdint>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "bind/class_type.h"
#include "qec/code_result.h"

namespace kq::bind {
namespace {

using kq::qec::CodeCounts;
using kq::qec::QECCode;

// Python sees only the kind and the counts, so the checks are never built; the builders'
// refusals still apply.
Result<CodeCounts> repetition(std::uint64_t n) { return from_qec(QECCode::repetition_counts(n, qec_byte_budget())); }
// Like repetition, this returns only counts. A distance that the builder refuses within
// qec_byte_budget comes back as the error that code_error maps, through from_qec.
Result<CodeCounts> surface(std::uint64_t distance) {
  return from_qec(QECCode::surface_counts(distance, qec_byte_budget()));
}
// A fixed layout: it takes no byte budget, so it returns plain counts and has no error path.
CodeCounts steane() { return QECCode::steane_counts(); }

std::string code_type(const CodeCounts& c) { return c.kind; }
std::uint64_t n_data(const CodeCounts& c) { return c.n_data; }
std::uint64_t n_ancilla(const CodeCounts& c) { return c.n_ancilla; }
std::uint64_t distance(const CodeCounts& c) { return c.distance; }
// Computed on each call rather than stored: for example, n_data 5 and n_ancilla 4 give 9.
std::uint64_t total_qubits(const CodeCounts& c) { return c.n_data + c.n_ancilla; }

// The kind is printed in single quotes, followed by the three counts. For example, kind k with
// counts 5, 4 and 3 gives QECCode(type='k', n_data=5, n_ancilla=4, distance=3).
std::string code_repr(const CodeCounts& c) {
  return fmt::format("QECCode(type='{}', n_data={}, n_ancilla={}, distance={})", c.kind, c.n_data, c.n_ancilla,
                     c.distance);
}

// There is no constructor row, so Python gets a QECCode only from the three static makers;
// ClassOf<CodeCounts> in qec_code.h ties their results to this class. The other five rows only
// read fields of the wrapped counts.
struct Table {
  static constexpr auto methods = std::tuple{
      method<&repetition>("repetition(n)", "Create a repetition code.", kStatic),
      method<&surface>("surface(distance)", "Create a surface code.", kStatic),
      method<&steane>("steane()", "Create a Steane [[7,1,3]] code.", kStatic),
      method<&code_type>("code_type()", ""),
      method<&n_data>("n_data()", ""),
      method<&n_ancilla>("n_ancilla()", ""),
      method<&distance>("distance()", ""),
      method<&total_qubits>("total_qubits()", ""),
  };
  static constexpr auto repr = &code_repr;
  static constexpr const char* doc = "Python wrapper around QEC codes.";
};

}  // namespace

// The type object of QECCode, built by class_type from Table.
PyTypeObject* QecCodeClass::type() { return class_type<QecCodeClass, Table>(); }

}  // namespace kq::bind
