/*
 * Builds and inspects operations. The public constructors check the kind against its catalogue
 * record, so plain kinds never carry a payload and angle kinds get exactly their angle count.
 * Custom and Unitary go through factories that use the private default constructor and skip those
 * checks. Name, arity and texts come from the catalogue except for Custom names and Unitary
 * shapes; equality compares the payload structurally.
 */
#include "kq/ir/circuit/op_type.h"

#include <cmath>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/message_text.h"

namespace kq {

// Only kinds with no angles, and neither Custom nor Unitary, pass; OpType(OpKind::Rx) throws
// InternalFailure.
OpType::OpType(OpKind kind) : kind_(kind) {
  const GateInfo& g = gate_info(kind);
  KQ_CHECK(g.n_params == 0 && kind != OpKind::Custom && kind != OpKind::Unitary,
           "Operation {} needs a payload", g.debug_name);
}

// The angle count must equal the catalogue's n_params, so U with one angle throws.
OpType::OpType(OpKind kind, std::vector<ParamExpr> angles) : kind_(kind), params_(std::move(angles)) {
  const GateInfo& g = gate_info(kind);
  KQ_CHECK(kind != OpKind::Custom && kind != OpKind::Unitary && params_.size() == g.n_params,
           "Operation {} takes {} angles, got {}", g.debug_name, g.n_params, params_.size());
}

// No check here: any name, including an empty one, and any number of parameters.
OpType OpType::custom(std::string name, std::vector<ParamExpr> params) {
  OpType op;
  op.kind_ = OpKind::Custom;
  op.custom_name_ = std::move(name);
  op.params_ = std::move(params);
  return op;
}

OpType OpType::unitary(Matrix m) {
  OpType op;
  op.kind_ = OpKind::Unitary;
  op.matrix_ = std::move(m);
  return op;
}

std::string OpType::name() const {
  if (kind_ == OpKind::Custom) return custom_name_;
  return std::string(gate_info(kind_).name);
}

// Arity is the truncated log2 of the row count; columns are not consulted. For example, 6 rows
// give log2 6 ≈ 2.58, so 2. Zero or one row gives 0.
std::uint64_t OpType::num_qubits() const {
  if (kind_ != OpKind::Unitary) return gate_info(kind_).arity;
  const double rows = static_cast<double>(matrix_.rows());
  if (rows < 2.0) return 0;
  return static_cast<std::uint64_t>(std::log2(rows));
}

const Matrix& OpType::unitary_matrix() const {
  KQ_CHECK(kind_ == OpKind::Unitary, "Operation {} holds no matrix", gate_info(kind_).debug_name);
  return matrix_;
}

// The kind, custom name and matrix are copied unchanged; only the parameters are bound.
OpType OpType::bind(const ParamValues& values) const {
  OpType out = *this;
  for (ParamExpr& p : out.params_) p = p.bind(values);
  return out;
}

// Parameters are compared with ParamExpr::eq, so the unfolded Add(0.25, 0.25) differs from
// Const(0.5) until binding folds it.
bool OpType::eq(const OpType& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == OpKind::Custom && custom_name_ != other.custom_name_) return false;
  if (params_.size() != other.params_.size()) return false;
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (!params_[i].eq(other.params_[i])) return false;
  }
  if (kind_ == OpKind::Unitary) {
    if (matrix_.rows() != other.matrix_.rows() || matrix_.cols() != other.matrix_.cols()) return false;
    // Shapes already match, so both data arrays have the same length. Entries are compared with
    // !=, so a NaN entry is never equal and a difference of 1e-300 counts.
    for (Eigen::Index i = 0; i < matrix_.size(); ++i) {
      const Complex a = matrix_.data()[i], b = other.matrix_.data()[i];
      if (a.real() != b.real() || a.imag() != b.imag()) return false;
    }
  }
  return true;
}

std::string OpType::message_text() const {
  constexpr std::size_t kMaxParams = 8;
  std::string s(gate_info(kind_).debug_name);
  // A Unitary is shown only by its shape, never its entries.
  if (kind_ == OpKind::Unitary) return s + fmt::format("({}x{})", matrix_.rows(), matrix_.cols());
  std::string list;
  for (std::size_t i = 0; i < params_.size() && i < kMaxParams; ++i) {
    if (i) list += ", ";
    // Each parameter text is capped, and at most eight parameters are listed.
    list += capped_text(params_[i].debug_text());
  }
  if (params_.size() > kMaxParams) list += fmt::format(", ... ({} more)", params_.size() - kMaxParams);
  if (kind_ == OpKind::Custom) return s + '(' + quoted_text(capped_text(custom_name_)) + ", [" + list + "])";
  return params_.empty() ? s : s + '(' + list + ')';
}

// Unbounded: every parameter and every matrix entry is written in full.
std::string OpType::debug_text() const {
  const GateInfo& g = gate_info(kind_);
  std::string s(g.debug_name);
  const auto list = [&](std::string& out) {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      if (i) out += ", ";
      out += params_[i].debug_text();
    }
  };
  if (kind_ == OpKind::Custom) {
    s += '(' + quoted_text(custom_name_) + ", [";
    list(s);
    return s + "])";
  }
  if (kind_ == OpKind::Unitary) {
    s += "(Matrix { data: [";
    for (Eigen::Index i = 0; i < matrix_.size(); ++i) {
      const Complex z = matrix_.data()[i];
      if (i) s += ", ";
      // Each entry goes through number_text, so 1 prints as "1.0".
      s += fmt::format("Complex {{ re: {}, im: {} }}", number_text(z.real()), number_text(z.imag()));
    }
    return s + fmt::format("], rows: {}, cols: {} }})", matrix_.rows(), matrix_.cols());
  }
  if (params_.empty()) return s;
  s += '(';
  list(s);
  return s + ')';
}

}  // namespace kq
