#include "kq/ir/stabilizer/stabilizer_tableau.h"

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/stabilizer/pauli_product.h"

namespace kq {
namespace {

constexpr std::uint8_t kTouched = 1;
constexpr std::uint8_t kMeasured = 2;

/// The bits of one row on the gate's qubits a and b, updated by the rules below.
struct RowBits {
  std::uint64_t xa, za, xb, zb, s;
};

// The gate rules of one row; every right-hand side reads the values from before the step.
inline void rule_h(RowBits& r) {
  r.s ^= r.xa & r.za;
  std::swap(r.xa, r.za);
}
inline void rule_s(RowBits& r) {
  r.s ^= r.xa & r.za;
  r.za ^= r.xa;
}
inline void rule_h_b(RowBits& r) {
  r.s ^= r.xb & r.zb;
  std::swap(r.xb, r.zb);
}
inline void rule_s_b(RowBits& r) {
  r.s ^= r.xb & r.zb;
  r.zb ^= r.xb;
}
inline void rule_cnot(RowBits& r) {
  r.s ^= r.xa & r.zb & (r.xb ^ r.za ^ 1);
  r.xb ^= r.xa;
  r.za ^= r.zb;
}

enum class Kind : std::uint8_t { H, S, Sdg, X, Y, Z, SX, SXdg, CX, CZ, CY, Swap, Id, Barrier, Measure, Reset };

struct GateName {
  std::string_view name;
  Kind kind;
  std::size_t arity;  // qubits the rule reads
};

constexpr std::array<GateName, 17> kGates{{
    {"H", Kind::H, 1},          {"S", Kind::S, 1},       {"SDG", Kind::Sdg, 1},  {"X", Kind::X, 1},
    {"Y", Kind::Y, 1},          {"Z", Kind::Z, 1},       {"SX", Kind::SX, 1},    {"SXDG", Kind::SXdg, 1},
    {"CX", Kind::CX, 2},        {"CNOT", Kind::CX, 2},   {"CZ", Kind::CZ, 2},    {"CY", Kind::CY, 2},
    {"SWAP", Kind::Swap, 2},    {"ID", Kind::Id, 0},     {"BARRIER", Kind::Barrier, 0},
    {"MEASURE", Kind::Measure, 0}, {"RESET", Kind::Reset, 0},
}};

const GateName* find_gate(std::string_view name) {
  for (const auto& g : kGates) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

}  // namespace

// One streaming pass over the 2n rows: load the rows' bits on qubits a and b, run `rule`,
// store them back. a and b may share a word (or be equal, for SWAP).
template <class Rule>
void apply_rule(StabilizerTableau& t, std::size_t a, std::size_t b, Rule rule) {
  const std::size_t rows = t.rows();
  const unsigned sa = a % 64, sb = b % 64;
  std::uint64_t* xa = t.x_.data() + (a / 64) * rows;
  std::uint64_t* za = t.z_.data() + (a / 64) * rows;
  std::uint64_t* xb = t.x_.data() + (b / 64) * rows;
  std::uint64_t* zb = t.z_.data() + (b / 64) * rows;
  std::uint64_t* r = t.r_.data();
  const std::uint64_t ma = std::uint64_t{1} << sa, mb = std::uint64_t{1} << sb;
  if (xa == xb) {
    const std::uint64_t keep = ~(ma | mb);
    for (std::size_t i = 0; i < rows; ++i) {
      const std::uint64_t xw = xa[i], zw = za[i];
      RowBits v{(xw >> sa) & 1, (zw >> sa) & 1, (xw >> sb) & 1, (zw >> sb) & 1, r[i]};
      rule(v);
      // With a == b the rules that may meet it (SWAP) write equal bits twice.
      xa[i] = (xw & keep) | (v.xa << sa) | (v.xb << sb);
      za[i] = (zw & keep) | (v.za << sa) | (v.zb << sb);
      r[i] = v.s;
    }
    return;
  }
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint64_t xwa = xa[i], zwa = za[i], xwb = xb[i], zwb = zb[i];
    RowBits v{(xwa >> sa) & 1, (zwa >> sa) & 1, (xwb >> sb) & 1, (zwb >> sb) & 1, r[i]};
    rule(v);
    xa[i] = (xwa & ~ma) | (v.xa << sa);
    za[i] = (zwa & ~ma) | (v.za << sa);
    xb[i] = (xwb & ~mb) | (v.xb << sb);
    zb[i] = (zwb & ~mb) | (v.zb << sb);
    r[i] = v.s;
  }
}

namespace {

// One-qubit passes touch only qubit a's column.
template <class Rule>
void apply_rule1(StabilizerTableau& t, std::size_t a, Rule rule) {
  apply_rule(t, a, a, [&](RowBits& v) {
    rule(v);
    v.xb = v.xa, v.zb = v.za;  // b == a: keep the two copies equal
  });
}

}  // namespace

StabilizerTableau::StabilizerTableau(std::size_t n) {
  KQ_CHECK(n <= kTableauMaxQubits, "Tableau supports n ≤ 1024");
  n_ = n;
  words_ = (n + 63) / 64;
  x_.assign(words_ * rows(), 0);
  z_.assign(words_ * rows(), 0);
  r_.assign(rows(), 0);
  marks_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    x_[(i / 64) * rows() + i] = bit;
    z_[(i / 64) * rows() + n + i] = bit;
  }
}

std::expected<StabilizerTableau, Error> StabilizerTableau::from_gate_list(std::size_t n,
                                                                          std::span<const TableauGate> gates) {
  StabilizerTableau t(n);
  InterruptPoll poll(16);  // a gate is one pass over the 2n rows
  for (const auto& [name, qubits] : gates) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    if (auto ok = t.apply_gate(name, qubits); !ok) return std::unexpected(std::move(ok.error()));
  }
  return t;
}

std::expected<void, Error> StabilizerTableau::check_gate_qubits(std::string_view name,
                                                                std::span<const std::uint64_t> qubits,
                                                                std::size_t arity) const {
  const auto used = qubits.first(arity);
  for (const std::uint64_t q : used) {
    if (q >= n_) {
      return failf(ErrorKind::Value, "{} on qubits [{}]: qubit {} is out of range for a tableau of {} qubits", name,
                   fmt::join(used, ", "), q, n_);
    }
  }
  if (arity == 2 && used[0] == used[1] && name != "SWAP") {
    return failf(ErrorKind::Value, "{} on qubits [{}]: the two qubits must differ", name, fmt::join(used, ", "));
  }
  for (const std::uint64_t q : used) {
    if (marks_[q] & kMeasured) {
      return failf(ErrorKind::Value,
                   "{} acts on qubit {} after a MEASURE of it; the tableau holds only the unitary part of a circuit",
                   name, q);
    }
  }
  return {};
}

std::expected<void, Error> StabilizerTableau::apply_gate(std::string_view name,
                                                         std::span<const std::uint64_t> qubits) {
  const GateName* gate = find_gate(name);
  if (!gate) return failf(ErrorKind::Value, "Unsupported gate: {}", name);
  switch (gate->kind) {
    case Kind::Id:
    case Kind::Barrier: return {};
    case Kind::Measure:
      for (const std::uint64_t q : qubits) {
        if (q < n_) marks_[q] |= kMeasured;
      }
      return {};
    case Kind::Reset:
      for (const std::uint64_t q : qubits) {
        if (q < n_ && (marks_[q] & kTouched)) {
          return failf(ErrorKind::Value,
                       "RESET of qubit {} follows a gate on it; the tableau cannot reset a qubit that may have left "
                       "state 0",
                       q);
        }
      }
      return {};
    default: break;
  }
  KQ_CHECK(qubits.size() >= gate->arity, "{} needs {} qubits, got {}", name, gate->arity, qubits.size());
  if (auto ok = check_gate_qubits(name, qubits, gate->arity); !ok) return ok;
  const std::size_t a = qubits[0];
  const std::size_t b = gate->arity == 2 ? qubits[1] : a;
  switch (gate->kind) {
    case Kind::H: apply_rule1(*this, a, rule_h); break;
    case Kind::S: apply_rule1(*this, a, rule_s); break;
    case Kind::Sdg: apply_rule1(*this, a, [](RowBits& v) { rule_s(v), rule_s(v), rule_s(v); }); break;
    case Kind::X: apply_rule1(*this, a, [](RowBits& v) { v.s ^= v.za; }); break;
    case Kind::Y: apply_rule1(*this, a, [](RowBits& v) { v.s ^= v.xa ^ v.za; }); break;
    case Kind::Z: apply_rule1(*this, a, [](RowBits& v) { v.s ^= v.xa; }); break;
    case Kind::SX: apply_rule1(*this, a, [](RowBits& v) { rule_h(v), rule_s(v), rule_h(v); }); break;
    case Kind::SXdg:
      apply_rule1(*this, a, [](RowBits& v) { rule_h(v), rule_s(v), rule_s(v), rule_s(v), rule_h(v); });
      break;
    case Kind::CX: apply_rule(*this, a, b, rule_cnot); break;
    case Kind::CZ: apply_rule(*this, a, b, [](RowBits& v) { rule_h_b(v), rule_cnot(v), rule_h_b(v); }); break;
    case Kind::CY:
      apply_rule(*this, a, b, [](RowBits& v) {
        rule_s_b(v), rule_s_b(v), rule_s_b(v), rule_cnot(v), rule_s_b(v);
      });
      break;
    case Kind::Swap:
      apply_rule(*this, a, b, [](RowBits& v) { std::swap(v.xa, v.xb), std::swap(v.za, v.zb); });
      break;
    default: break;
  }
  marks_[a] |= kTouched;
  marks_[b] |= kTouched;
  return {};
}

double StabilizerTableau::pauli_expval(std::span<const std::uint8_t> px, std::span<const std::uint8_t> pz) const {
  KQ_CHECK(px.size() == n_, "pauli_expval: px has {} entries for a tableau of {} qubits", px.size(), n_);
  KQ_CHECK(pz.size() == n_, "pauli_expval: pz has {} entries for a tableau of {} qubits", pz.size(), n_);
  std::vector<std::uint64_t> pxw(words_, 0), pzw(words_, 0);
  for (std::size_t j = 0; j < n_; ++j) {
    pxw[j / 64] |= std::uint64_t{px[j] & 1u} << (j % 64);
    pzw[j / 64] |= std::uint64_t{pz[j] & 1u} << (j % 64);
  }
  // Anticommutation parity of every row with P, one column of words at a time.
  const std::size_t rows = this->rows();
  std::vector<std::uint64_t> acc(rows, 0);
  for (std::size_t w = 0; w < words_; ++w) {
    const std::uint64_t* xc = x_.data() + w * rows;
    const std::uint64_t* zc = z_.data() + w * rows;
    for (std::size_t i = 0; i < rows; ++i) acc[i] ^= (xc[i] & pzw[w]) ^ (zc[i] & pxw[w]);
  }
  for (std::size_t i = n_; i < rows; ++i) {
    if (std::popcount(acc[i]) & 1) return 0.0;
  }
  // P = ± the product of the stabilizers paired with the anticommuting destabilizers.
  std::vector<std::uint64_t> ax(words_, 0), az(words_, 0);
  int e = 0;
  for (std::size_t j = 0; j < n_; ++j) {
    if (!(std::popcount(acc[j]) & 1)) continue;
    const std::size_t t = n_ + j;
    e += 2 * static_cast<int>(r_[t]);
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t tx = x_word(t, w), tz = z_word(t, w);
      e += stabilizer::product_phase_word(ax[w], az[w], tx, tz);
      ax[w] ^= tx;
      az[w] ^= tz;
    }
  }
  switch (e & 3) {
    case 0: return 1.0;
    case 2: return -1.0;
    default: return 0.0;
  }
}

TableauBits StabilizerTableau::to_bit_matrices() const {
  const std::size_t rows = this->rows();
  TableauBits out;
  out.x.assign(rows * n_, 0);
  out.z.assign(rows * n_, 0);
  out.r.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < n_; ++j) {
      out.x[i * n_ + j] = static_cast<std::uint8_t>((x_word(i, j / 64) >> (j % 64)) & 1);
      out.z[i * n_ + j] = static_cast<std::uint8_t>((z_word(i, j / 64) >> (j % 64)) & 1);
    }
    out.r[i] = static_cast<std::uint8_t>(r_[i] & 0xff);
  }
  return out;
}

}  // namespace kq
