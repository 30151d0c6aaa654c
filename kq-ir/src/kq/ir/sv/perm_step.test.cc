// Perm steps: the gather and the scatter, serial and parallel, against CNOTs applied one
// by one; the GF(2) helpers against brute force; the settings that choose the form.
#include <complex>
#include <cstring>

#include <gtest/gtest.h>

#include "kq/ir/plan/perm_map.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/perm_step.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::ScopedEnv;

using CnotRun = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Builds a run of `length` CNOTs as (control, target) pairs, each drawn by testing::random_qubits
// over n qubits.
CnotRun random_run(std::mt19937_64& rng, std::uint64_t n, int length) {
  CnotRun run;
  for (int i = 0; i < length; ++i) {
    auto q = testing::random_qubits(rng, n, 2);
    run.emplace_back(q[0], q[1]);
  }
  return run;
}

plan::PermStep make_step(const CnotRun& run, std::uint64_t n) {
  auto [columns, marks] = plan::cnot_run_columns(run, n);
  plan::PermStep step;
  // The tables come from the inverse columns because the gather computes L^-1(y) from the bytes of
  // y.
  step.tables = plan::byte_tables(plan::invert_columns(columns));
  step.columns = std::move(columns);
  for (std::uint64_t q = 0; q < n; ++q) {
    if (marks[q]) step.touched.push_back(q);
  }
  return step;
}

TEST(PermMap, InverseUndoesTheMap) {
  std::mt19937_64 rng(31);
  for (std::uint64_t n : {1u, 5u, 8u, 13u, 24u}) {
    // The run is drawn before the n < 2 skip, so the random stream seen by later sizes does not
    // depend on that skip.
    const CnotRun run = random_run(rng, std::max<std::uint64_t>(n, 2), 40);
    if (n < 2) continue;
    auto [columns, marks] = plan::cnot_run_columns(run, n);
    const auto inverse = plan::invert_columns(columns);
    // Column l is the image of bit l, so y is the XOR of the columns of x's set bits.
    auto apply = [](const std::vector<std::uint64_t>& cols, std::uint64_t x) {
      std::uint64_t y = 0;
      for (std::size_t l = 0; l < cols.size(); ++l) y ^= ((x >> l) & 1) ? cols[l] : 0;
      return y;
    };
    std::uniform_int_distribution<std::uint64_t> pick(0, (std::uint64_t{1} << n) - 1);
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t x = pick(rng);
      std::uint64_t direct = x;
      // Applies the CNOTs in order: for (0, 1), x = 0b01 becomes 0b11.
      for (const auto& [c, t] : run) direct ^= ((direct >> c) & 1) << t;
      EXPECT_EQ(apply(columns, x), direct);
      EXPECT_EQ(apply(inverse, apply(columns, x)), x);
    }
  }
  // Both columns map to bit 0, so the map is singular and inverting it must throw.
  const std::uint64_t singular[] = {1, 1};
  EXPECT_THROW(plan::invert_columns(singular), InternalFailure);
}

// A CNOT ladder down the register sends each low input bit to a high output: its gather
// tiles have extra directions beside the line bits.
CnotRun ladder(std::uint64_t n) {
  CnotRun run;
  // For n = 3, x = 0b001 becomes 0b011 and then 0b111, so bit 0 reaches every higher output bit.
  for (std::uint64_t q = 0; q + 1 < n; ++q) run.emplace_back(q, q + 1);
  return run;
}

template <typename Amp>
void check_against_one_by_one(const CnotRun& run, std::uint64_t n) {
  const plan::PermStep step = make_step(run, n);
  const std::uint64_t len = std::uint64_t{1} << n;
  std::vector<Amp> input(len);
  // Every amplitude is distinct and exactly representable in float for these n, so a bitwise
  // compare is exact.
  for (std::uint64_t i = 0; i < len; ++i) input[i] = Amp(static_cast<float>(i), -static_cast<float>(i) - 0.5F);
  std::vector<Amp> want(len);
  for (std::uint64_t x = 0; x < len; ++x) {
    std::uint64_t y = x;
    for (const auto& [c, t] : run) y ^= ((y >> c) & 1) << t;
    // want[L(x)] = input[x] is the same as output[y] = input[L^-1(y)].
    want[y] = input[x];
  }
  // An unset sweep setting takes the gather and "0" takes the scatter; a small prefetch distance
  // keeps the prefetch tail short.
  for (const auto& sweep : {std::optional<std::string>{}, std::optional<std::string>{"0"}}) {
    ScopedEnv env{{"KQ_PERM_SWEEP", sweep}, {"KQ_PERM_PF", "5"}};
    for (int workers : {1, 4}) {
      testing::ScopedWorkers pool(workers);
      for (bool parallel : {false, true}) {
        // The three extra sentinel amplitudes catch writes past len.
        std::vector<Amp> out(len + 3, Amp(-1, -1));  // a longer destination: only len written
        apply_perm_step(step, input.data(), out.data(), len, parallel);
        EXPECT_EQ(std::memcmp(out.data(), want.data(), len * sizeof(Amp)), 0)
            << "n " << n << " amplitude bytes " << sizeof(Amp) << " sweep " << sweep.value_or("") << " parallel "
            << parallel;
        EXPECT_EQ(out[len], Amp(-1, -1));
      }
    }
  }
}

TEST(PermStep, GatherAndScatterMatchOneByOne) {
  std::mt19937_64 rng(32);
  // n = 9 and n = 17 put bits of y into a second and a third byte, and small n leave the state too
  // short to tile.
  for (std::uint64_t n : {2u, 3u, 5u, 6u, 7u, 9u, 16u, 17u}) {
    const CnotRun run = random_run(rng, n, 12);
    check_against_one_by_one<cd>(run, n);
    check_against_one_by_one<std::complex<float>>(run, n);
    check_against_one_by_one<cd>(ladder(n), n);
    check_against_one_by_one<std::complex<float>>(ladder(n), n);
  }
}

TEST(PermStep, SweepConfiguration) {
  plan::PermStep three;
  // Only the size of the tables is read, so their zero contents do not matter.
  three.tables.resize(3 * 256);
  struct Case {
    std::optional<std::string> sweep, pf;
    bool want_sweep;
    std::uint64_t want_pf;
  };
  // Only an exact "0" turns the sweep off. A prefetch of "0" becomes 1, padded or signed values
  // are read, and invalid, negative or overflowing values fall back to 32.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, 32}, {"0", std::nullopt, false, 32}, {"00", "0", true, 1},
      {"false", "+64", true, 64},             {" 0", " 16 ", true, 16},      {std::nullopt, "-5", true, 32},
      {std::nullopt, "++5", true, 32},        {std::nullopt, "1_000", true, 32},
      {std::nullopt, "", true, 32},           {std::nullopt, "+", true, 32},
      {std::nullopt, "99999999999999999999", true, 32},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_PERM_SWEEP", c.sweep}, {"KQ_PERM_PF", c.pf}};
    const SweepConfig cfg = perm_sweep_config(three);
    EXPECT_EQ(cfg.sweep, c.want_sweep) << c.sweep.value_or("<unset>");
    if (cfg.sweep) {
      EXPECT_EQ(cfg.pf, c.want_pf) << c.pf.value_or("<unset>");
      EXPECT_EQ(cfg.tables, 3u);
    }
  }
  ScopedEnv env{{"KQ_PERM_SWEEP", std::nullopt}};
  // 0 entries means no tables, 255 give t = 0, and 1024 give t = 4 > 3, so all three cases
  // scatter.
  for (std::size_t entries : {0u, 255u, 1024u}) {
    plan::PermStep odd;
    odd.tables.resize(entries);
    EXPECT_FALSE(perm_sweep_config(odd).sweep) << entries;
  }
}

}  // namespace
}  // namespace kq::sv
