/*
 * Tests the code builders in two ways: against hand-written check lists, counts and refusal
 * messages, and through GF(2) properties of the checks. For the second, split turns each check
 * into a bit mask of its support, sorted into an X or a Z list. Span row-reduces such masks to
 * give ranks and span membership. min_logical_weight searches subsets of data qubits by rising
 * weight for a logical operator. small_codes supplies the codes both property tests run over, each
 * with the distance it is checked against.
 */
#include "kq/qec/codes.h"

#include <bit>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace kq::qec {
namespace {

using Paulis = std::vector<std::pair<std::uint64_t, std::uint8_t>>;

// Pairs every qubit with the same Pauli byte in the order given, which matters because the lists
// compare element by element: on(Z, {0, 1}) gives {(0, Z), (1, Z)}.
Paulis on(std::uint8_t pauli, std::initializer_list<std::uint64_t> qubits) {
  Paulis out;
  for (std::uint64_t q : qubits) out.emplace_back(q, pauli);
  return out;
}

// ASSERT_EQ returns from this helper at a size mismatch, so the loop never indexes past the
// shorter list; each failure names the check index.
void expect_checks(const std::vector<Stabilizer>& got, const std::vector<Stabilizer>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].paulis, want[i].paulis) << "check " << i;
    EXPECT_EQ(got[i].ancilla, want[i].ancilla) << "check " << i;
  }
}

constexpr std::uint8_t X = kCheckX, Z = kCheckZ;

TEST(Codes, Layouts) {
  const auto rep = QECCode::repetition(3);
  ASSERT_TRUE(rep.has_value());
  EXPECT_EQ(rep->n, 3u);
  expect_checks(rep->checks, {{on(Z, {0, 1}), 3}, {on(Z, {1, 2}), 4}});

  const auto s3 = QECCode::surface(3);
  ASSERT_TRUE(s3.has_value());
  EXPECT_EQ(s3->distance, 3u);
  EXPECT_EQ(s3->n_data, 9u);
  EXPECT_EQ(s3->n_ancilla, 8u);
  // The d = 3 order is the X plaquettes, then the Z plaquettes, then the top-row and bottom-row Z
  // pairs, then the left and right X pairs; ancillas count up from n_data = 9.
  expect_checks(s3->checks, {{on(X, {0, 1, 3, 4}), 9},
                             {on(X, {4, 5, 7, 8}), 10},
                             {on(Z, {1, 2, 4, 5}), 11},
                             {on(Z, {3, 4, 6, 7}), 12},
                             {on(Z, {0, 1}), 13},
                             {on(Z, {7, 8}), 14},
                             {on(X, {3, 6}), 15},
                             {on(X, {2, 5}), 16}});

  const auto s5 = QECCode::surface(5);
  ASSERT_TRUE(s5.has_value());
  EXPECT_EQ(s5->n_ancilla, 24u);
  ASSERT_EQ(s5->checks.size(), 24u);
  // Plaquettes 0-15, top pairs, bottom pairs, left edge, right edge.
  EXPECT_EQ(s5->checks[16].paulis, on(Z, {0, 1}));
  EXPECT_EQ(s5->checks[17].paulis, on(Z, {2, 3}));
  EXPECT_EQ(s5->checks[18].paulis, on(Z, {21, 22}));
  EXPECT_EQ(s5->checks[19].paulis, on(Z, {23, 24}));
  EXPECT_EQ(s5->checks[20].paulis, on(X, {5, 10}));
  EXPECT_EQ(s5->checks[21].paulis, on(X, {15, 20}));
  EXPECT_EQ(s5->checks[22].paulis, on(X, {4, 9}));
  EXPECT_EQ(s5->checks[23].paulis, on(X, {14, 19}));
  // Ancillas follow the 25 data qubits in check order, so check i has ancilla 25 + i.
  for (std::size_t i = 0; i < s5->checks.size(); ++i) EXPECT_EQ(s5->checks[i].ancilla, 25 + i);

  expect_checks(QECCode::steane(), {{on(X, {0, 1, 2, 3}), 7},
                                    {on(X, {0, 1, 4, 5}), 8},
                                    {on(X, {0, 2, 4, 6}), 9},
                                    {on(Z, {0, 1, 2, 3}), 10},
                                    {on(Z, {0, 1, 4, 5}), 11},
                                    {on(Z, {0, 2, 4, 6}), 12}});
}

TEST(Codes, CountsMatchTheBuilders) {
  for (std::uint64_t n : {3, 4, 17}) {
    const auto code = QECCode::repetition(n);
    const auto counts = QECCode::repetition_counts(n);
    ASSERT_TRUE(code && counts);
    EXPECT_EQ(counts->kind, "repetition");
    EXPECT_EQ(counts->n_data, n);
    EXPECT_EQ(counts->n_ancilla, code->checks.size());
    EXPECT_EQ(counts->distance, n);
  }
  for (std::uint64_t d : {3, 5, 9}) {
    const auto code = QECCode::surface(d);
    const auto counts = QECCode::surface_counts(d);
    ASSERT_TRUE(code && counts);
    EXPECT_EQ(counts->kind, "surface");
    EXPECT_EQ(counts->n_data, code->n_data);
    EXPECT_EQ(counts->n_ancilla, code->checks.size());
    // That is 8 checks for d = 3, 24 for d = 5 and 80 for d = 9.
    EXPECT_EQ(counts->n_ancilla, d * d - 1);
    EXPECT_EQ(counts->distance, d);
  }
  const CodeCounts steane = QECCode::steane_counts();
  EXPECT_EQ(steane.kind, "steane");
  EXPECT_EQ(steane.n_ancilla, QECCode::steane().size());
}

TEST(Codes, Refusals) {
  struct Case {
    const char* what;
    std::function<std::optional<CodeError>()> run;
    CodeError::Kind kind;
    const char* message;  // nullptr: any text
  };
  // Turns any CodeResult into its error, or nullopt on success, so builders and count functions
  // with different value types fit one table.
  auto error_of = [](auto&& r) -> std::optional<CodeError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const Case cases[] = {
      {"rep 0", [&] { return error_of(QECCode::repetition(0)); }, CodeError::Kind::Refused,
       "Repetition code needs n >= 3"},
      {"rep 2", [&] { return error_of(QECCode::repetition_counts(2)); }, CodeError::Kind::Refused,
       "Repetition code needs n >= 3"},
      {"surface 1", [&] { return error_of(QECCode::surface(1)); }, CodeError::Kind::Refused,
       "Distance must be odd >= 3"},
      {"surface 4", [&] { return error_of(QECCode::surface_counts(4)); }, CodeError::Kind::Refused,
       "Distance must be odd >= 3"},
      {"surface 0", [&] { return error_of(QECCode::surface(0)); }, CodeError::Kind::Refused,
       "Distance must be odd >= 3"},
      {"rep over budget", [&] { return error_of(QECCode::repetition(1000, 1000)); }, CodeError::Kind::Memory,
       nullptr},
      {"rep over 64 bits", [&] { return error_of(QECCode::repetition_counts(UINT64_MAX)); },
       CodeError::Kind::Memory, nullptr},
      {"surface over budget", [&] { return error_of(QECCode::surface(101, 1 << 16)); }, CodeError::Kind::Memory,
       nullptr},
      {"surface d² over 64 bits", [&] { return error_of(QECCode::surface_counts(UINT64_MAX)); },
       CodeError::Kind::Memory, nullptr},
      {"surface over PTRDIFF_MAX", [&] { return error_of(QECCode::surface_counts(400000001)); },
       CodeError::Kind::Memory, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<CodeError> e = c.run();
    ASSERT_TRUE(e.has_value()) << c.what;
    EXPECT_EQ(e->kind, c.kind) << c.what;
    // Memory cases leave message null, so only their kind is compared.
    if (c.message) {
      EXPECT_EQ(e->message, c.message) << c.what;
    }
  }
  // The same 1000-qubit code that failed a 1000-byte budget fits 1 << 20 bytes, so that refusal
  // comes from the budget and not from n.
  EXPECT_TRUE(QECCode::repetition(1000, 1 << 20).has_value());
}

// ---- GF(2) properties, with each check's support as a bit mask over the data qubits ----

struct CssChecks {
  std::uint64_t n_data = 0;
  std::vector<std::uint64_t> x, z;  // supports of the X and Z checks
};

// A check's Pauli is taken from its first entry, and at(0) throws on an empty check. Any byte
// other than kCheckX lands in the Z list. Masks are 64 bits wide, and small_codes stays within
// that, with at most 49 data qubits.
CssChecks split(const std::vector<Stabilizer>& checks, std::uint64_t n_data) {
  CssChecks out{n_data, {}, {}};
  for (const Stabilizer& s : checks) {
    std::uint64_t mask = 0;
    std::uint8_t pauli = s.paulis.at(0).second;
    for (const auto& [q, p] : s.paulis) {
      EXPECT_LT(q, n_data);
      EXPECT_EQ(p, pauli) << "a check mixes X and Z";
      mask |= std::uint64_t{1} << q;
    }
    (pauli == kCheckX ? out.x : out.z).push_back(mask);
  }
  return out;
}

// Row-reduced basis: reduce() leaves zero exactly for vectors in the span.
class Span {
 public:
  // Each row is reduced against the rows kept so far. Only a non-zero remainder joins the basis,
  // so rank() counts independent rows.
  explicit Span(const std::vector<std::uint64_t>& rows) {
    for (std::uint64_t r : rows) {
      r = reduce(r);
      if (r != 0) basis_.push_back(r);
    }
  }
  // Clears each basis row's pivot from v, in basis order. Example with basis {0b0110}:
  // reduce(0b0010) sees bit 1 set, XORs to 0b0100 and returns it, so 0b0010 is outside the span,
  // while reduce(0b0110) returns 0.
  std::uint64_t reduce(std::uint64_t v) const {
    for (std::uint64_t b : basis_) {
      if (v & (std::uint64_t{1} << std::countr_zero(b))) v ^= b;
    }
    return v;
  }
  std::size_t rank() const { return basis_.size(); }

 private:
  // No row has a bit at the pivot (lowest bit) of a row before it, so one pass reduces.
  std::vector<std::uint64_t> basis_;
};

// An X string and a Z string commute exactly when their supports overlap in an even number of
// qubits. X on {0, 1, 3, 4} and Z on {1, 2, 4, 5} share {1, 4}, so they commute.
bool commutes_with_all(std::uint64_t v, const std::vector<std::uint64_t>& checks) {
  for (std::uint64_t c : checks) {
    if (std::popcount(v & c) % 2 != 0) return false;
  }
  return true;
}

// Smallest weight (up to max_weight) of a vector that commutes with `dual` and lies
// outside the span of `same`: a logical operator. 0 when none up to max_weight.
unsigned min_logical_weight(std::uint64_t n, const std::vector<std::uint64_t>& same,
                            const std::vector<std::uint64_t>& dual, unsigned max_weight) {
  const Span span(same);
  // Each weight w walks every w-subset of the n qubits in lexicographic order and returns at the
  // first that qualifies, so the lowest such weight wins. Weight w costs C(n, w) subsets, which is
  // 53,130 at w = 5 for the distance-5 surface code.
  for (unsigned w = 1; w <= max_weight; ++w) {
    std::vector<unsigned> idx(w);
    for (unsigned i = 0; i < w; ++i) idx[i] = i;
    for (;;) {
      std::uint64_t v = 0;
      for (unsigned i : idx) v |= std::uint64_t{1} << i;
      if (commutes_with_all(v, dual) && span.reduce(v) != 0) return w;
      // The rightmost index not yet at its top value n - w + k is raised, and the indices after it
      // follow on consecutively. For n = 4, w = 2, starting from {0, 3}: idx[1] = 3 is at its top,
      // idx[0] = 0 is not, so the next subset is {1, 2}.
      int k = static_cast<int>(w) - 1;  // next combination
      while (k >= 0 && idx[static_cast<unsigned>(k)] == n - w + static_cast<unsigned>(k)) --k;
      if (k < 0) break;
      ++idx[static_cast<unsigned>(k)];
      for (unsigned i = static_cast<unsigned>(k) + 1; i < w; ++i) idx[i] = idx[i - 1] + 1;
    }
  }
  return 0;
}

struct NamedCode {
  const char* name;
  std::vector<Stabilizer> checks;
  std::uint64_t n_data;
  std::uint64_t distance;  // 0: not checked here
};

std::vector<NamedCode> small_codes() {
  std::vector<NamedCode> out;
  // Repetition codes carry distance 0, so only the commutation and rank test uses them.
  for (std::uint64_t n : {3, 4, 7, 20}) out.push_back({"repetition", QECCode::repetition(n)->checks, n, 0});
  for (std::uint64_t d : {3, 5, 7}) {
    auto code = QECCode::surface(d);
    // The distance-7 surface code also gets 0 and is skipped by the distance test.
    out.push_back({"surface", std::move(code->checks), code->n_data, d <= 5 ? d : 0});
  }
  out.push_back({"steane", QECCode::steane(), 7, 3});
  return out;
}

TEST(Codes, ChecksCommuteAreIndependentAndLeaveOneLogicalQubit) {
  for (const NamedCode& code : small_codes()) {
    SCOPED_TRACE(::testing::Message() << code.name << " on " << code.n_data << " qubits");
    const CssChecks css = split(code.checks, code.n_data);
    // Only X-against-Z pairs need checking, since two X strings or two Z strings always commute.
    for (std::uint64_t x : css.x) EXPECT_TRUE(commutes_with_all(x, css.z));
    std::vector<std::uint64_t> all = css.x;
    all.insert(all.end(), css.z.begin(), css.z.end());
    // X and Z rows live on disjoint halves of the symplectic space, so ranks add up.
    const std::size_t rank = Span(css.x).rank() + Span(css.z).rank();
    // A rank equal to the check count means no check is a product of others. Then n_data - rank =
    // 1 leaves one logical qubit, for example 9 - 8 for the d = 3 surface code and 7 - 6 for
    // Steane.
    EXPECT_EQ(rank, code.checks.size());
    EXPECT_EQ(code.n_data - rank, 1u);
  }
}

TEST(Codes, NoLogicalOperatorBelowTheDistance) {
  for (const NamedCode& code : small_codes()) {
    if (code.distance == 0) continue;
    SCOPED_TRACE(::testing::Message() << code.name << " of distance " << code.distance);
    const CssChecks css = split(code.checks, code.n_data);
    const auto d = static_cast<unsigned>(code.distance);
    // A Z logical must commute with the X checks and must not be a product of Z checks, hence z as
    // `same` and x as `dual`. A result of exactly d means nothing lighter exists and one of weight
    // d does; 0 would mean none up to d.
    EXPECT_EQ(min_logical_weight(code.n_data, css.z, css.x, d), d) << "Z logical";
    EXPECT_EQ(min_logical_weight(code.n_data, css.x, css.z, d), d) << "X logical";
  }
}

}  // namespace
}  // namespace kq::qec
