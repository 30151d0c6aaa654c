#include <array>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/log.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/op_type.h"

namespace kq {

std::optional<RowList> OpType::matrix_rows() const {
  const GateInfo& g = gate_info(kind_);
  if (g.matrix != nullptr) {
    // Angles become numbers in payload order first, so an unbound symbol stops the call
    // before anything is built and the first one met is named.
    std::array<double, 3> angles{};
    for (std::size_t i = 0; i < params_.size(); ++i) angles[i] = params_[i].value();
    return g.matrix(std::span<const double>(angles.data(), params_.size()));
  }
  if (kind_ == OpKind::Unitary) {
    RowList rows(static_cast<std::size_t>(matrix_.rows()));
    for (Eigen::Index r = 0; r < matrix_.rows(); ++r) {
      rows[r].resize(static_cast<std::size_t>(matrix_.cols()));
      for (Eigen::Index c = 0; c < matrix_.cols(); ++c) rows[r][c] = matrix_(r, c);
    }
    return rows;
  }
  if (kind_ == OpKind::Custom) {
    log::writef(log::Level::Warn, "kq_ir::ops", "Unitary not yet implemented for {}", message_text());
  }
  return std::nullopt;
}

Matrix OpType::matrix() const {
  std::optional<RowList> rows = matrix_rows();
  if (!rows) {
    const auto d = Eigen::Index{1} << num_qubits();
    return Matrix::Identity(d, d);
  }
  KQ_CHECK(!rows->empty(), "Matrix index out of range: {} has no rows", gate_info(kind_).debug_name);
  // Rows are read one after another; entry (i, j) of the C x R result is element
  // j + i * R of that sequence, which for square row lists is row i, entry j.
  const auto r_count = static_cast<Eigen::Index>(rows->size());
  const auto c_count = static_cast<Eigen::Index>((*rows)[0].size());
  std::vector<Complex> seq;
  seq.reserve(static_cast<std::size_t>(r_count * c_count));
  for (const auto& row : *rows) seq.insert(seq.end(), row.begin(), row.end());
  KQ_CHECK(static_cast<Eigen::Index>(seq.size()) == r_count * c_count, "Matrix rows of unequal length");
  Matrix m(c_count, r_count);
  for (Eigen::Index i = 0; i < c_count; ++i) {
    for (Eigen::Index j = 0; j < r_count; ++j) m(i, j) = seq[static_cast<std::size_t>(j + i * r_count)];
  }
  return m;
}

}  // namespace kq
