// Diagonal folding on hand-made step lists: the worked placements (left before right, the
// stop at a block holding one qubit, re-partitioning and its give-ups) as a table of cases
// in a compact notation, and a dense cross-check that folding never changes what a random
// step list does to a state.
#include "kq/ir/plan/diag_folding.h"

#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kq/ir/plan/plan_testing.test.h"

namespace kq::plan {
namespace {

using testing::cd;
using testing::ScopedEnv;

// Steps by notation; Fused blocks get matrices that tell their qubits apart.
std::array<cd, 4> tag_matrix(std::uint64_t q, int block) {
  // Each entry depends on the qubit and the block tag, so every (qubit, block) pair gets its own
  // matrix and a misplaced matrix shows up in an equality check; for q = 2, block = 1 the entries
  // are 3+1i, 0.5+2i, -0.25+1i and 3-2i.
  return {cd(q + 1, block), cd(0.5, q), cd(-0.25, block), cd(block + 2, -double(q))};
}

// The width is the number of listed qubits, slot t holds the t-th listed qubit, and that qubit's
// four matrix entries are appended in the same order, so slot t's matrix sits at matrices[4t] to
// matrices[4t+3].
PlanStep fused(std::vector<std::uint64_t> qs, int block = 0) {
  FusedStep f;
  f.width = static_cast<std::uint8_t>(qs.size());
  for (std::size_t t = 0; t < qs.size(); ++t) {
    f.qubit_slots[t] = qs[t];
    const auto m = tag_matrix(qs[t], block);
    f.matrices.insert(f.matrices.end(), m.begin(), m.end());
  }
  return {std::move(f)};
}

// The phases are indexed by 2 * bit(a) + bit(b), as run_steps reads them, so swapping a and b
// changes the step's action; that is why a folded stage must keep the pair's orientation.
PlanStep d2(std::uint64_t a, std::uint64_t b) {
  return {Diag2Step{{cd(1, 0), cd(0, 1), cd(-1, 0), cd(0, -1)}, {a, b}}};
}
PlanStep d1(std::uint64_t q) { return {Diag1Step{{cd(1, 0), cd(0, 1)}, q}}; }
// Gate index 0 is never looked up by these tests; the step only sits in the list as a step that is
// neither diagonal nor Fused.
PlanStep gate() { return {GateStep{0}}; }

// Positions are printed as two digits, pos_a then pos_b, giving places inside the block rather
// than qubit numbers: in F(2,5,7), a fold of D2(7,2) prints as post[20]. An empty list prints
// nothing, so a block without stages reads plain F(...).
std::string stages(const char* side, const std::vector<FoldedDiag>& list) {
  if (list.empty()) return "";
  std::vector<std::string> items;
  for (const FoldedDiag& f : list) items.push_back(fmt::format("{}{}", f.pos_a, f.pos_b));
  return fmt::format(" {}[{}]", side, fmt::join(items, ","));
}

// G, D1(q), D2(a,b), F(qubits pre[ab,..] post[ab,..]) with stage positions inside the block.
std::string notation(const std::vector<PlanStep>& steps) {
  std::vector<std::string> out;
  for (const PlanStep& s : steps) {
    switch (s.kind()) {
      case StepKind::Gate:
        out.push_back("G");
        break;
      case StepKind::Diag1:
        out.push_back(fmt::format("D1({})", std::get<Diag1Step>(s.payload).qubit));
        break;
      case StepKind::Diag2: {
        const auto& q = std::get<Diag2Step>(s.payload).qubits;
        out.push_back(fmt::format("D2({},{})", q[0], q[1]));
        break;
      }
      case StepKind::Fused: {
        const auto& f = std::get<FusedStep>(s.payload);
        out.push_back(
            fmt::format("F({}{}{})", fmt::join(f.qubits(), ","), stages("pre", f.pre), stages("post", f.post)));
        break;
      }
      // Kinds this pass leaves out of its inputs, such as Phase and Perm, print as "?" so an
      // unexpected kind fails the comparison visibly.
      default:
        out.push_back("?");
    }
  }
  // Tokens are joined by single spaces, the only separator parse splits on.
  return fmt::format("{}", fmt::join(out, " "));
}

// Parses the notation without stages: "G", "D1(q)", "D2(a,b)", "F(q,...)"; block k of the
// list gets matrices tagged k.
std::vector<PlanStep> parse(const std::string& text) {
  std::vector<PlanStep> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // A token runs to the next space or to the end of the text; at = end + 1 steps over the space,
    // and past the end the loop stops.
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(at, end - at);
    at = end + 1;
    if (token == "G") {
      out.push_back(gate());
      continue;
    }
    std::vector<std::uint64_t> qs;
    // Scanning starts just past '('; stoull reads one number and reports its length, and the extra
    // +1 skips the ',' or ')' after it. For "D2(7,2)", i goes 3, 5, 7 and 7 is the token's length,
    // so the loop ends.
    for (std::size_t i = token.find('(') + 1; i < token.size() && token[i] != ')';) {
      std::size_t used = 0;
      qs.push_back(std::stoull(token.substr(i), &used));
      i += used + 1;
    }
    if (token.starts_with("F")) {
      // The tag is the step's index in the whole list, non-Fused steps included: in "D2(0,1)
      // F(0,2,3) F(1,2)" the blocks get tags 1 and 2.
      out.push_back(fused(qs, static_cast<int>(out.size())));
    } else if (token.starts_with("D2")) {
      out.push_back(d2(qs.at(0), qs.at(1)));
    } else {
      out.push_back(d1(qs.at(0)));
    }
  }
  return out;
}

TEST(DiagFolding, Placements) {
  // Unsetting KQ_FOLD keeps the pass on, since only the exact value "0" turns it off.
  ScopedEnv env{{"KQ_FOLD", std::nullopt}};
  struct Case {
    const char* name;
    const char* steps;
    const char* expected;
  };
  // Singleton repair, traced by the header's rules: the pair (0,1) straddles F(0,2,3) and F(1,2).
  // The components are {0,1}, {2} and {3}, and the widest block is 3. Next-fit in ascending order
  // gives [0,1,2] then [3]. The lone 3 then takes its predecessor's largest free-standing qubit,
  // 2, giving F(0,1) and F(2,3).
  const Case cases[] = {
      {"left wins over right", "F(0,1) D2(0,1) F(0,1)", "F(0,1 post[01]) F(0,1)"},
      {"no left candidate after a gate", "G D2(0,1) F(0,1)", "G F(0,1 pre[01])"},
      {"left search passes unrelated blocks", "F(0,1) F(2,3) D2(0,1)", "F(0,1 post[01]) F(2,3)"},
      {"block with one qubit ends the left search, nothing follows", "F(0,2) D2(0,1) G", "F(0,2) D2(0,1) G"},
      {"block with one qubit ends the left search, right one takes it", "F(0,2) D2(0,1) F(0,1)",
       "F(0,2) F(0,1 pre[01])"},
      {"reversed pair keeps its orientation", "F(2,5,7) D2(7,2)", "F(2,5,7 post[20])"},
      {"stages keep run order, Diag1 stays", "F(0,1,2) D2(0,1) D1(1) D2(2,1) D2(4,5)",
       "F(0,1,2 post[01,21]) D1(1) D2(4,5)"},
      {"Diag1 run is copied, following blocks too", "D1(0) D1(1) F(0,1) G", "D1(0) D1(1) F(0,1) G"},
      {"straddle, width 2 cannot be repaired", "D2(1,2) F(0,1) F(2,3)", "D2(1,2) F(0,1) F(2,3)"},
      {"straddle, next-fit groups of width 3", "D2(1,2) F(0,1,4) F(2,3,5)", "F(0,1,2 pre[12]) F(3,4,5)"},
      {"straddle with singleton repair", "D2(0,1) F(0,2,3) F(1,2)", "F(0,1 pre[01]) F(2,3)"},
      {"right decision re-evaluated after re-partitioning", "D2(0,4) D2(1,2) F(0,4,5) F(1,3) F(2,6)",
       "F(0,4 pre[01]) F(1,2,3 pre[01]) F(5,6)"},
      {"pairs of an oversized component drop out, then land where the groups put them",
       "D2(0,1) D2(1,2) D2(4,5) F(0,2) F(1,3) F(4,5)", "D2(1,2) F(0,1 pre[01]) F(2,3) F(4,5 pre[01])"},
      {"straddle with no pair inside the following blocks gives up", "D2(1,7) F(0,1) F(2,3)",
       "D2(1,7) F(0,1) F(2,3)"},
      {"runs fold independently", "F(0,1) D2(1,0) G D2(2,3) F(2,3) D2(3,2)",
       "F(0,1 post[10]) G F(2,3 pre[01] post[10])"},
  };
  for (const Case& c : cases) {
    // The case name is streamed after the check so a failure tells which row broke.
    EXPECT_EQ(notation(fold_diagonal_runs(parse(c.steps))), c.expected) << c.name;
  }
}

TEST(DiagFolding, SwitchIsExactlyZero) {
  // Only the exact string "0" disables folding; "00", a leading space and "1" all leave it on.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "F(0,1) D2(0,1)"}, {"00", "F(0,1 post[01])"}, {" 0", "F(0,1 post[01])"}, {"1", "F(0,1 post[01])"}};
  for (const auto& [value, expected] : cases) {
    // The guard lives inside the loop, so each value is set for one call only, and the pass reads
    // the variable on every call.
    ScopedEnv env{{"KQ_FOLD", value}};
    EXPECT_EQ(notation(fold_diagonal_runs(parse("F(0,1) D2(0,1)"))), expected) << "'" << value << "'";
  }
}

// Only the first block holds qubit 0 and only the second holds qubit 1, so the pair (0,1)
// straddles and re-partitioning is the only way to bring it into one block.
TEST(DiagFolding, RepartitionMultipliesLaterBlocksOnTheLeft) {
  // Blocks (0, 2, 3) then (1, 2): qubit 2 moves into the block (2, 3) with the product of
  // its two matrices, the second block's first; the others keep their matrices.
  FusedStep first = std::get<FusedStep>(fused({0, 2, 3}, 0).payload);
  FusedStep second = std::get<FusedStep>(fused({1, 2}, 1).payload);
  const auto blocks = repartition_blocks({first, second}, {{0, 1}});
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  auto matrix_of = [](const FusedStep& f, std::size_t t) {
    Matrix m(2, 2);
    m << f.matrices[4 * t], f.matrices[4 * t + 1], f.matrices[4 * t + 2], f.matrices[4 * t + 3];
    return m;
  };
  auto tag = [](std::uint64_t q, int block) {
    const auto e = tag_matrix(q, block);
    Matrix m(2, 2);
    m << e[0], e[1], e[2], e[3];
    return m;
  };
  // Next-fit packs [0,1,2] and [3], and the lone 3 takes qubit 2, so the blocks come out as (0,1)
  // and (2,3).
  const FusedStep& a = (*blocks)[0];
  const FusedStep& b = (*blocks)[1];
  EXPECT_EQ(std::vector<std::uint64_t>(a.qubits().begin(), a.qubits().end()), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(std::vector<std::uint64_t>(b.qubits().begin(), b.qubits().end()), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(matrix_of(a, 0), tag(0, 0));
  EXPECT_EQ(matrix_of(a, 1), tag(1, 1));
  // Qubit 2's matrix is a computed product, so it is compared within a tolerance; the others are
  // copied entries and must match exactly.
  EXPECT_LT((matrix_of(b, 0) - tag(2, 1) * tag(2, 0)).norm(), 1e-14);
  EXPECT_EQ(matrix_of(b, 1), tag(3, 0));
  EXPECT_TRUE(a.pre.empty() && a.post.empty() && b.pre.empty() && b.post.empty());

  // Blocks that already carry stages are left alone.
  second.post.push_back({});
  EXPECT_FALSE(repartition_blocks({first, second}, {{0, 1}}));
}

// Applies a step list by the model's definitions, one amplitude group at a time.
std::vector<cd> run_steps(const std::vector<PlanStep>& steps, std::uint64_t n) {
  // The generator is reseeded on every call, so both calls in the random test start from the same
  // state, and their outputs are directly comparable.
  std::vector<cd> state(std::size_t{1} << n);
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g;
  for (cd& a : state) a = cd(g(rng), g(rng));
  auto bit = [](std::uint64_t i, std::uint64_t q) { return (i >> q) & 1; };
  // The local index l puts the bit of the block's t-th qubit at bit t, so a stage at (pos_a,
  // pos_b) acts like a Diag2 step on (qubits[pos_a], qubits[pos_b]); in block (2,5,7), stage 20
  // acts as D2(7,2).
  auto apply_stages = [&](const FusedStep& f, const std::vector<FoldedDiag>& list) {
    for (std::uint64_t i = 0; i < state.size(); ++i) {
      std::uint64_t l = 0;
      for (std::size_t t = 0; t < f.width; ++t) l |= bit(i, f.qubits()[t]) << t;
      for (const FoldedDiag& d : list) state[i] *= d.phases[2 * bit(l, d.pos_a) + bit(l, d.pos_b)];
    }
  };
  for (const PlanStep& s : steps) {
    if (const auto* d = std::get_if<Diag1Step>(&s.payload)) {
      for (std::uint64_t i = 0; i < state.size(); ++i) state[i] *= d->phases[bit(i, d->qubit)];
    } else if (const auto* d2 = std::get_if<Diag2Step>(&s.payload)) {
      for (std::uint64_t i = 0; i < state.size(); ++i) {
        state[i] *= d2->phases[2 * bit(i, d2->qubits[0]) + bit(i, d2->qubits[1])];
      }
    } else {
      const auto& f = std::get<FusedStep>(s.payload);
      // The order pre stages, the block's matrices, then post stages is what gives the meaning of
      // folding into `pre` (before the block) and into `post` (after it).
      apply_stages(f, f.pre);
      for (std::size_t t = 0; t < f.width; ++t) {
        Matrix m(2, 2);
        m << f.matrices[4 * t], f.matrices[4 * t + 1], f.matrices[4 * t + 2], f.matrices[4 * t + 3];
        state = testing::reference_apply(state, {f.qubits()[t]}, m);
      }
      apply_stages(f, f.post);
    }
  }
  return state;
}

// KQ_FOLD is unset so the pass runs; the seed fixes all 60 step lists.
TEST(DiagFolding, RandomStepListsKeepTheirMeaning) {
  ScopedEnv env{{"KQ_FOLD", std::nullopt}};
  std::mt19937_64 rng(2103);
  const std::uint64_t n = 7;
  std::size_t folded = 0, repartitioned = 0;
  std::uniform_real_distribution<double> angle(-3, 3);
  auto phase = [&] { return std::polar(1.0, angle(rng)); };
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<PlanStep> steps;
    // Lists hold 4 to 15 steps. Kinds 0 and 1 make a Fused block, so about half of all steps are
    // blocks, which leaves room for folds and straddles. Kind 2 makes a Diag2 step and kind 3 a
    // Diag1 step.
    const int length = 4 + static_cast<int>(rng() % 12);
    for (int k = 0; k < length; ++k) {
      const auto kind = rng() % 4;
      if (kind <= 1) {
        // Each block gets 2 to 4 qubits, listed in ascending order, each with its own random
        // one-qubit unitary.
        auto qs = testing::random_qubits(rng, n, 2 + rng() % 3);
        std::ranges::sort(qs);
        FusedStep f;
        f.width = static_cast<std::uint8_t>(qs.size());
        for (std::size_t t = 0; t < qs.size(); ++t) {
          f.qubit_slots[t] = qs[t];
          const Matrix u = testing::random_unitary(rng, 2);
          f.matrices.insert(f.matrices.end(), {u(0, 0), u(0, 1), u(1, 0), u(1, 1)});
        }
        steps.push_back({std::move(f)});
      } else if (kind == 2) {
        const auto q = testing::random_qubits(rng, n, 2);
        steps.push_back({Diag2Step{{phase(), phase(), phase(), phase()}, {q[0], q[1]}}});
      } else {
        steps.push_back({Diag1Step{{phase(), phase()}, rng() % n}});
      }
    }
    const std::vector<cd> before = run_steps(steps, n);
    auto block_qubits = [](const std::vector<PlanStep>& list) {
      std::vector<std::vector<std::uint64_t>> out;
      for (const PlanStep& s : list) {
        if (const auto* f = std::get_if<FusedStep>(&s.payload)) {
        out.emplace_back(f->qubits().begin(), f->qubits().end());
      }
      }
      return out;
    };
    // The pass takes its list by value, so it is given clones and `steps` stays intact for the
    // failure message and for the block comparison below.
    std::vector<PlanStep> copy;
    for (const PlanStep& s : steps) copy.push_back(s.clone());
    const std::vector<PlanStep> after = fold_diagonal_runs(std::move(copy));
    EXPECT_LT(testing::max_diff(before, run_steps(after, n)), 1e-12) << trial << ": " << notation(steps) << " -> "
                                                                    << notation(after);
    for (const PlanStep& s : after) {
      if (const auto* f = std::get_if<FusedStep>(&s.payload)) folded += f->pre.size() + f->post.size();
    }
    // A trial counts as re-partitioned when the sequence of block qubit lists differs from the
    // input's.
    repartitioned += block_qubits(steps) != block_qubits(after) ? 1 : 0;
  }
  // These lower bounds make sure the random lists really exercise folding and re-partitioning, so
  // the state check above does not pass only because nothing changed.
  EXPECT_GT(folded, 20u);
  EXPECT_GT(repartitioned, 3u);
}

}  // namespace
}  // namespace kq::plan
