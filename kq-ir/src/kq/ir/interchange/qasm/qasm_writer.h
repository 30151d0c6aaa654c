#pragma once
// A circuit as OpenQASM 3 text.
#include <expected>
#include <string>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {

/// Writes "OPENQASM 3.0;", the stdgates.inc include, `qubit[n] q;`, `bit[m] c;` (when m > 0),
/// an empty line and one statement per operation in topological order; qubit k is written
/// q[k]. Kinds stdgates.inc lacks get a gate definition before their first use; U and Cu
/// use the built-in U. A condition on bit k is written `if (c[k])` for value 1 and
/// `if (!c[k])` for value 0, the forms every reader accepts; any other value, which a bit
/// never holds, as `if (c[k] == value)`. Returns a Value error for Custom and Unitary operations and for
/// a MeasureAll without a classical bit per qubit. Stops the call on an unbound parameter
/// ("Cannot evaluate unbound variable '{}'. Call dag.bind() first.").
std::expected<std::string, Error> to_qasm3(const QuantumDAG& dag);

/// The shortest decimal text that reads back as `x`, in positional form: "1", "-0",
/// "0.0000001", "1.5"; "NaN", "inf", "-inf" for non-finite values.
std::string positional_number_text(double x);

}  // namespace kq
