/*
 * Builds and updates the Clifford tableau. The constructor sets row i to X on qubit i and row n+i
 * to Z on qubit i. A gate, given by name or by kind, resolves to an OpKind. The catalogue's
 * Clifford rule string for that kind is unrolled at compile time into a table of passes, one per
 * kind, and each pass streams once over all rows. apply_kind validates the qubits before running a
 * pass, so a refused gate changes nothing; Measure and Reset only update per-qubit marks.
 * pauli_expval reads expectations from the paired rows, and to_bit_matrices unpacks the words into
 * bytes.
 */
#include "kq/ir/stabilizer/stabilizer_tableau.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/gate_names.h"
#include "kq/ir/stabilizer/pauli_product.h"

namespace kq {
namespace {

// Set in marks_ after a rule pass acted on the qubit; a later RESET of that qubit is then refused.
constexpr std::uint8_t kTouched = 1;
// Set by MEASURE; check_gate_qubits refuses any later gate on the qubit.
constexpr std::uint8_t kMeasured = 2;

/// The bits of one row on the gate's qubits a and b, updated by the rules below.
struct RowBits {
  // The four Pauli fields each hold one bit in the lowest position; s is the whole sign word and
  // stays 0 or 1 because the rules XOR only such bits into it.
  std::uint64_t xa, za, xb, zb, s;
};

// The gate rules of one row; every right-hand side reads the values from before the step.
inline void rule_h(RowBits& r) {
  // Only Y flips sign under H: row (x,z)=(1,1) gives s ^= 1, and the swap keeps (1,1).
  r.s ^= r.xa & r.za;
  std::swap(r.xa, r.za);
}
inline void rule_s(RowBits& r) {
  // X (1,0) becomes Y (1,1) with no flip; Y (1,1) becomes X (1,0) with the sign flipped.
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
  // The sign term reads xb and za before the two XORs below change them, so it must come first.
  r.s ^= r.xa & r.zb & (r.xb ^ r.za ^ 1);
  r.xb ^= r.xa;
  r.za ^= r.zb;
}

// The name messages give a kind: its first tableau name ("CX" for CNOT), else none.
std::string_view tableau_name(OpKind kind) {
  // The column holds space-separated names; a kind without a tableau name gives an empty view,
  // which apply_gate refuses.
  const std::string_view names = gate_info(kind).names[static_cast<std::size_t>(NameDialect::Tableau)];
  return names.substr(0, names.find(' '));
}

std::string upper_record_name(OpKind kind) {
  std::string name(gate_info(kind).record_name);
  // The cast to unsigned char keeps negative char values out of toupper, where they are undefined.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// One streaming pass over the 2n rows: load the rows' bits on qubits a and b, run `rule`,
// store them back. a and b may share a word (or be equal, for SWAP).
template <class Rule>
void apply_rule(StabilizerTableau& t, std::size_t a, std::size_t b, Rule rule) {
  const std::size_t rows = t.rows();
  const unsigned sa = a % 64, sb = b % 64;
  // In the word-major layout the column for word a/64 starts at (a/64) * rows, and row i sits at
  // offset i within it.
  std::uint64_t* xa = t.x_.data() + (a / 64) * rows;
  std::uint64_t* za = t.z_.data() + (a / 64) * rows;
  std::uint64_t* xb = t.x_.data() + (b / 64) * rows;
  std::uint64_t* zb = t.z_.data() + (b / 64) * rows;
  std::uint64_t* r = t.r_.data();
  const std::uint64_t ma = std::uint64_t{1} << sa, mb = std::uint64_t{1} << sb;
  // Equal column pointers mean both qubits lie in one word; separate read-modify-writes would let
  // the second store overwrite the first from a stale load, so both bits go back from a single
  // load.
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
    // Clear qubit a's bit, then insert the new value; the other 63 bits of the word are untouched.
    xa[i] = (xwa & ~ma) | (v.xa << sa);
    za[i] = (zwa & ~ma) | (v.za << sa);
    xb[i] = (xwb & ~mb) | (v.xb << sb);
    zb[i] = (zwb & ~mb) | (v.zb << sb);
    r[i] = v.s;
  }
}

namespace {

// One step of a rule (see clifford_rule); the letters are checked at compile time.
template <char Step>
inline void run_step(RowBits& v) {
  // The letters are h/s (H/S on a), H/S (the same on b), c (CNOT from a to b), w (swap a and b),
  // and x/y/z (the sign flips of the X, Y and Z gates on a). Each of x, y and z flips the sign
  // where the row's Pauli on a anticommutes with that gate.
  static_assert(std::string_view("hsHScwxyz").find(Step) != std::string_view::npos, "unknown Clifford step");
  if constexpr (Step == 'h') rule_h(v);
  if constexpr (Step == 's') rule_s(v);
  if constexpr (Step == 'H') rule_h_b(v);
  if constexpr (Step == 'S') rule_s_b(v);
  if constexpr (Step == 'c') rule_cnot(v);
  if constexpr (Step == 'w') std::swap(v.xa, v.xb), std::swap(v.za, v.zb);
  if constexpr (Step == 'x') v.s ^= v.za;
  if constexpr (Step == 'y') v.s ^= v.xa ^ v.za;
  if constexpr (Step == 'z') v.s ^= v.xa;
}

template <OpKind Kind, std::size_t... I>
inline void run_steps(RowBits& v, std::index_sequence<I...>) {
  // The fold runs the steps in string order, so a rule string reads left to right as successive
  // gates.
  constexpr std::string_view steps = clifford_rule(Kind);
  (run_step<steps[I]>(v), ...);
}

// The pass of one kind's rule, its steps unrolled at compile time.
template <OpKind Kind>
void apply_kind_rule(StabilizerTableau& t, std::size_t a, std::size_t b) {
  using Steps = std::make_index_sequence<clifford_rule(Kind).size()>;
  if constexpr (clifford_arity(clifford_rule(Kind)) == 1) {
    // The shared-word store ORs the bits of xa and xb at the same position, so a stale xb bit of 1
    // would survive a new xa of 0; copying a into b after the steps prevents this.
    apply_rule(t, a, a, [](RowBits& v) {
      run_steps<Kind>(v, Steps());
      v.xb = v.xa, v.zb = v.za;  // b == a: keep the two copies equal
    });
  } else {
    apply_rule(t, a, b, [](RowBits& v) { run_steps<Kind>(v, Steps()); });
  }
}

using RulePass = void (*)(StabilizerTableau&, std::size_t, std::size_t);

template <OpKind Kind>
constexpr RulePass rule_pass() {
  constexpr std::string_view steps = clifford_rule(Kind);
  // Kinds with no rule, or whose rule reads no qubits, get null; apply_kind returns before
  // indexing the table for those.
  if constexpr (steps.empty() || clifford_arity(steps) == 0) {
    return nullptr;
  } else {
    return &apply_kind_rule<Kind>;
  }
}

template <std::size_t... K>
constexpr std::array<RulePass, kOpKindCount> rule_passes(std::index_sequence<K...>) {
  // Entries follow kind numbers 0..kOpKindCount-1, so the table is indexed by
  // static_cast<std::size_t>(kind).
  return {rule_pass<static_cast<OpKind>(K)>()...};
}

// The pass of every kind with a rule that reads qubits, by kind number (else null).
constexpr std::array<RulePass, kOpKindCount> kRulePasses = rule_passes(std::make_index_sequence<kOpKindCount>());

}  // namespace

StabilizerTableau::StabilizerTableau(std::size_t n) {
  KQ_CHECK(n <= kTableauMaxQubits, "Tableau supports n ≤ 1024");
  n_ = n;
  // Rounds up to whole words: n = 70 gives 2 words and 140 rows.
  words_ = (n + 63) / 64;
  x_.assign(words_ * rows(), 0);
  z_.assign(words_ * rows(), 0);
  r_.assign(rows(), 0);
  marks_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    // For n = 70 and i = 65, the bit is 1 << 1 in word 1, stored at x_[1 * 140 + 65].
    x_[(i / 64) * rows() + i] = bit;
    z_[(i / 64) * rows() + n + i] = bit;
  }
}

namespace {

template <class Gate>
std::expected<StabilizerTableau, Error> tableau_from(std::size_t n, std::span<const Gate> gates) {
  StabilizerTableau t(n);
  InterruptPoll poll(16);  // a gate is one pass over the 2n rows
  for (const auto& [gate, qubits] : gates) {
    // The check runs before each gate; an interrupt returns an error and the partial tableau is
    // dropped.
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    if (auto ok = t.apply_gate(gate, qubits); !ok) return std::unexpected(std::move(ok.error()));
  }
  return t;
}

}  // namespace

std::expected<StabilizerTableau, Error> StabilizerTableau::from_gate_list(std::size_t n,
                                                                          std::span<const TableauGate> gates) {
  return tableau_from(n, gates);
}

std::expected<StabilizerTableau, Error> StabilizerTableau::from_ops(std::size_t n, std::span<const TableauOp> ops) {
  return tableau_from(n, ops);
}

std::expected<void, Error> StabilizerTableau::check_gate_qubits(OpKind kind, std::string_view name,
                                                                std::span<const std::uint64_t> qubits,
                                                                std::size_t arity) const {
  // Only the first arity qubits are checked and used; apply_kind has already ensured the list is
  // at least that long.
  const auto used = qubits.first(arity);
  for (const std::uint64_t q : used) {
    if (q >= n_) {
      return failf(ErrorKind::Value, "{} on qubits [{}]: qubit {} is out of range for a tableau of {} qubits", name,
                   fmt::join(used, ", "), q, n_);
    }
  }
  // SWAP on equal qubits is allowed, since apply_rule handles a == b through the shared-word path.
  if (arity == 2 && used[0] == used[1] && kind != OpKind::SWAP) {
    return failf(ErrorKind::Value, "{} on qubits [{}]: the two qubits must differ", name, fmt::join(used, ", "));
  }
  for (const std::uint64_t q : used) {
    // Reached only after every qubit passed the range check, so marks_[q] is in bounds.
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
  const std::optional<OpKind> kind = kind_named(NameDialect::Tableau, name);
  if (!kind) return failf(ErrorKind::Value, "Unsupported gate: {}", name);
  return apply_kind(*kind, name, qubits);
}

std::expected<void, Error> StabilizerTableau::apply_gate(OpKind kind, std::span<const std::uint64_t> qubits) {
  const std::string_view name = tableau_name(kind);
  // No tableau name exists for this kind, so the message falls back to the upper-cased record
  // name.
  if (name.empty()) return failf(ErrorKind::Value, "Unsupported gate: {}", upper_record_name(kind));
  return apply_kind(kind, name, qubits);
}

std::expected<void, Error> StabilizerTableau::apply_kind(OpKind kind, std::string_view name,
                                                         std::span<const std::uint64_t> qubits) {
  switch (kind) {
    case OpKind::Measure:
      for (const std::uint64_t q : qubits) {
        // Out-of-range qubits are skipped without an error; nothing else changes.
        if (q < n_) marks_[q] |= kMeasured;
      }
      return {};
    case OpKind::Reset:
      for (const std::uint64_t q : qubits) {
        // A qubit no gate has touched is still in state 0, so accepting its RESET needs no change
        // to the tableau.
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
  const std::string_view steps = clifford_rule(kind);
  // Measure and Reset have returned above, and both lookups guarantee a tableau name, so every
  // kind reaching here must carry a rule.
  KQ_CHECK(!steps.empty(), "{} has a tableau name but no Clifford rule", name);
  const std::size_t arity = clifford_arity(steps);
  if (arity == 0) return {};
  KQ_CHECK(qubits.size() >= arity, "{} needs {} qubits, got {}", name, arity, qubits.size());
  // All checks come before the pass, so a refusal leaves the bits and marks untouched.
  if (auto ok = check_gate_qubits(kind, name, qubits, arity); !ok) return ok;
  const std::size_t a = qubits[0];
  const std::size_t b = arity == 2 ? qubits[1] : a;
  kRulePasses[static_cast<std::size_t>(kind)](*this, a, b);
  // For a one-qubit gate b equals a, so the same mark is set twice.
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
    // A row anticommutes with P when the sum over j of x_ij·pz_j + z_ij·px_j is odd; the XOR keeps
    // per-bit terms, and the popcount parity below reduces them.
    for (std::size_t i = 0; i < rows; ++i) acc[i] ^= (xc[i] & pzw[w]) ^ (zc[i] & pxw[w]);
  }
  // If P anticommutes with any stabilizer, its expectation is 0.
  for (std::size_t i = n_; i < rows; ++i) {
    if (std::popcount(acc[i]) & 1) return 0.0;
  }
  // P = ± the product of the stabilizers paired with the anticommuting destabilizers.
  std::vector<std::uint64_t> ax(words_, 0), az(words_, 0);
  int e = 0;
  for (std::size_t j = 0; j < n_; ++j) {
    // Destabilizer j anticommutes with P exactly when stabilizer n+j is a factor of P.
    if (!(std::popcount(acc[j]) & 1)) continue;
    const std::size_t t = n_ + j;
    // A row sign r contributes (-1)^r = i^(2r).
    e += 2 * static_cast<int>(r_[t]);
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t tx = x_word(t, w), tz = z_word(t, w);
      // Adds the phase of multiplying the running product by row t, one word at a time; the XORs
      // then form the new product's bits.
      e += stabilizer::product_phase_word(ax[w], az[w], tx, tz);
      ax[w] ^= tx;
      az[w] ^= tz;
    }
  }
  // e & 3 is e mod 4 even for negative e: e = -2 gives 2, which returns -1.0.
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
    // r_ holds 0 or 1 per row, so the mask keeps the value unchanged.
    out.r[i] = static_cast<std::uint8_t>(r_[i] & 0xff);
  }
  return out;
}

}  // namespace kq
