/*
 * Folds runs of two-qubit diagonal steps into neighbouring fused blocks when the KQ_FOLD flag is
 * set. fold_diagonal_runs splits the steps into maximal diagonal runs and takes the Fused steps
 * right after each run as its following blocks. fold_run places each Diag2Step first as a post
 * stage of a trailing output block holding both qubits, else as a pre stage of the first following
 * block that does. When the nearest following block holds only one qubit, repartition_blocks tries
 * to regroup the following blocks so that the pairs land inside blocks.
 */
#include "kq/ir/plan/diag_folding.h"

#include <algorithm>
#include <complex>
#include <numeric>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::plan {
namespace {

using cd = std::complex<double>;
using Mat2 = std::array<cd, 4>;  // row-major

// Left: post stage of an output block; Right: pre stage of a following block; Straddle: the
// nearest following block holds only one of the two qubits.
enum class Side : std::uint8_t { None, Left, Right, Straddle };

struct Decision {
  Side side = Side::None;
  std::size_t index = 0;  // output position (Left) or following block (Right)
};

bool is_diag(const PlanStep& s) { return s.kind() == StepKind::Diag1 || s.kind() == StepKind::Diag2; }

bool holds(const FusedStep& f, std::uint64_t q) { return std::ranges::find(f.qubits(), q) != f.qubits().end(); }

// Fails the call when q is not among the block's qubits.
std::uint8_t position_in(const FusedStep& f, std::uint64_t q) {
  const auto qs = f.qubits();
  const auto it = std::ranges::find(qs, q);
  KQ_CHECK(it != qs.end(), "folded qubit {} is not in its target block", q);
  return static_cast<std::uint8_t>(it - qs.begin());
}

// How a block relates to the pair (a, b): 0 holds neither, 1 holds one, 2 holds both.
int overlap(const FusedStep& f, std::uint64_t a, std::uint64_t b) { return int(holds(f, a)) + int(holds(f, b)); }

// m x s for row-major 2x2 matrices, each entry two plain products added.
Mat2 product(const Mat2& m, const Mat2& s) {
  using simd::mul_plain;
  return {mul_plain(m[0], s[0]) + mul_plain(m[1], s[2]), mul_plain(m[0], s[1]) + mul_plain(m[1], s[3]),
          mul_plain(m[2], s[0]) + mul_plain(m[3], s[2]), mul_plain(m[2], s[1]) + mul_plain(m[3], s[3])};
}

// Union-find over universe positions.
struct Components {
  std::vector<std::size_t> parent, size;
  // Every position starts as its own root with size 1.
  explicit Components(std::size_t n) : parent(n), size(n, 1) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void unite(std::size_t x, std::size_t y) {
    x = find(x), y = find(y);
    if (x == y) return;
    // Union by size: the larger tree's root stays the root.
    if (size[x] < size[y]) std::swap(x, y);
    parent[y] = x;
    size[x] += size[y];
  }
  std::size_t size_of(std::size_t x) { return size[find(x)]; }
};

// Only the trailing run of Fused steps in out is searched, newest first; the first block holding
// exactly one of the pair ends the search with no result.
Decision search_left(const std::vector<PlanStep>& out, std::size_t trailing, std::uint64_t a, std::uint64_t b) {
  for (std::size_t k = 0; k < trailing; ++k) {
    const std::size_t pos = out.size() - 1 - k;
    const int o = overlap(std::get<FusedStep>(out[pos].payload), a, b);
    if (o == 2) return {Side::Left, pos};
    if (o == 1) break;
  }
  return {};
}

// The first following block touching the pair decides: both qubits give Right, one gives Straddle.
Decision search_right(const std::vector<FusedStep>& following, std::uint64_t a, std::uint64_t b) {
  for (std::size_t k = 0; k < following.size(); ++k) {
    const int o = overlap(following[k], a, b);
    if (o == 2) return {Side::Right, k};
    if (o == 1) return {Side::Straddle, 0};
  }
  return {};
}

FoldedDiag stage_of(const Diag2Step& d, const FusedStep& target) {
  return {d.phases, position_in(target, d.qubits[0]), position_in(target, d.qubits[1])};
}

// Folds the run [j, l) of `steps` with `following` (already taken out of the input) and
// appends the result to `out`.
void fold_run(std::vector<PlanStep>& steps, std::size_t j, std::size_t l, std::vector<FusedStep> following,
              std::vector<PlanStep>& out) {
  // Counts the Fused steps at the end of out; only these are Left candidates.
  std::size_t trailing = 0;
  while (trailing < out.size() && out[out.size() - 1 - trailing].kind() == StepKind::Fused) ++trailing;

  // One decision per run step, indexed by r - j; Diag1 steps keep Side::None.
  std::vector<Decision> decisions(l - j);
  bool straddle = false;
  for (std::size_t r = j; r < l; ++r) {
    const auto* d = std::get_if<Diag2Step>(&steps[r].payload);
    if (d == nullptr) continue;
    const auto [a, b] = d->qubits;
    // A trailing output block is preferred over a following one.
    Decision dec = search_left(out, trailing, a, b);
    if (dec.side == Side::None) dec = search_right(following, a, b);
    straddle = straddle || dec.side == Side::Straddle;
    decisions[r - j] = dec;
  }

  // Left decisions stay as they are; only the pairs headed forward are regrouped.
  if (straddle) {
    std::vector<std::array<std::uint64_t, 2>> pairs;
    for (std::size_t r = j; r < l; ++r) {
      const Side side = decisions[r - j].side;
      if (side != Side::Right && side != Side::Straddle) continue;
      const auto* d = std::get_if<Diag2Step>(&steps[r].payload);
      KQ_CHECK(d != nullptr, "forward slot without pair");
      pairs.push_back(d->qubits);
    }
    // On success, every Right or Straddle decision is redone against the new blocks, and a pair
    // left split stays unfolded. On failure, only Straddle decisions are reset, so Right decisions
    // keep their original block indices.
    if (auto blocks = repartition_blocks(following, pairs)) {
      following = std::move(*blocks);
      for (std::size_t r = j; r < l; ++r) {
        Decision& dec = decisions[r - j];
        if (dec.side != Side::Right && dec.side != Side::Straddle) continue;
        const auto& q = std::get<Diag2Step>(steps[r].payload).qubits;
        dec = {};
        for (std::size_t k = 0; k < following.size(); ++k) {
          if (overlap(following[k], q[0], q[1]) == 2) {
            dec = {Side::Right, k};
            break;
          }
        }
      }
    } else {
      for (Decision& dec : decisions) {
        if (dec.side == Side::Straddle) dec = {};
      }
    }
  }

  // Stages are appended in run order, so each block's pre and post lists keep the order of the
  // diagonals.
  for (std::size_t r = j; r < l; ++r) {
    const Decision& dec = decisions[r - j];
    if (dec.side == Side::Left) {
      KQ_CHECK(dec.index < out.size(), "fold target {} beyond {} output steps", dec.index, out.size());
      auto& target = std::get<FusedStep>(out[dec.index].payload);
      target.post.push_back(stage_of(std::get<Diag2Step>(steps[r].payload), target));
    } else if (dec.side == Side::Right) {
      KQ_CHECK(dec.index < following.size(), "fold target {} beyond {} following blocks", dec.index,
               following.size());
      auto& target = following[dec.index];
      target.pre.push_back(stage_of(std::get<Diag2Step>(steps[r].payload), target));
    }
  }
  // Unfolded steps (Diag1 and undecided Diag2) go out in their run order, followed by the
  // following blocks.
  for (std::size_t r = j; r < l; ++r) {
    const Side side = decisions[r - j].side;
    if (side != Side::Left && side != Side::Right) out.push_back(std::move(steps[r]));
  }
  for (FusedStep& f : following) out.push_back({std::move(f)});
}

}  // namespace

bool fold_pass_enabled() { return settings::flag<"KQ_FOLD">(); }

std::optional<std::vector<FusedStep>> repartition_blocks(const std::vector<FusedStep>& blocks,
                                                         const std::vector<std::array<std::uint64_t, 2>>& pairs) {
  std::vector<std::uint64_t> universe;
  std::size_t width = 0;
  for (const FusedStep& f : blocks) {
    // Blocks that already carry stages are not regrouped.
    if (!f.pre.empty() || !f.post.empty()) return std::nullopt;
    universe.insert(universe.end(), f.qubits().begin(), f.qubits().end());
    // The widest input block sets the width limit for every new group.
    width = std::max<std::size_t>(width, f.width);
  }
  std::ranges::sort(universe);
  universe.erase(std::unique(universe.begin(), universe.end()), universe.end());
  auto index_of = [&](std::uint64_t q) -> std::optional<std::size_t> {
    const auto it = std::ranges::lower_bound(universe, q);
    if (it == universe.end() || *it != q) return std::nullopt;
    return static_cast<std::size_t>(it - universe.begin());
  };

  // Per qubit, the product of every block's matrix on it: what the blocks do together.
  std::vector<std::optional<Mat2>> slots(universe.size());
  for (const FusedStep& f : blocks) {
    for (std::size_t t = 0; t < f.width; ++t) {
      const auto u = index_of(f.qubits()[t]);
      KQ_CHECK(u.has_value(), "qubit outside run universe");
      KQ_CHECK(f.matrices.size() >= 4 * (t + 1), "fused block of width {} with {} matrix entries", f.width,
               f.matrices.size());
      const Mat2 m{f.matrices[4 * t], f.matrices[4 * t + 1], f.matrices[4 * t + 2], f.matrices[4 * t + 3]};
      // A later block multiplies from the left: blocks B1 then B2 on one qubit give M2 * M1.
      slots[*u] = slots[*u] ? product(m, *slots[*u]) : m;
    }
  }

  struct Pair {
    std::size_t a, b;
    bool active;
  };
  std::vector<Pair> active_pairs;
  for (const auto& [a, b] : pairs) {
    const auto ua = index_of(a), ub = index_of(b);
    // Pairs with a qubit outside the blocks are ignored.
    if (ua && ub) active_pairs.push_back({*ua, *ub, true});
  }
  if (active_pairs.empty()) return std::nullopt;

  // Components of the active pairs; pairs in components wider than a block drop out until
  // every component fits.
  Components comps(0);
  // Pairs in an oversized component are deactivated until no component is too wide. For example,
  // width 2 with pairs (0,1) and (1,2) gives the component {0,1,2} of size 3, and both pairs drop
  // out.
  for (;;) {
    comps = Components(universe.size());
    for (const Pair& p : active_pairs) {
      if (p.active) comps.unite(p.a, p.b);
    }
    bool changed = false;
    for (Pair& p : active_pairs) {
      if (p.active && comps.size_of(p.a) > width) p.active = false, changed = true;
    }
    if (!changed) break;
  }
  if (std::ranges::none_of(active_pairs, [](const Pair& p) { return p.active; })) return std::nullopt;

  // Next-fit packing of whole components, visited by their smallest qubit.
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> placed(universe.size(), false);
  // Components are visited by their smallest position and gathered in ascending order. With width
  // 3, {0,1} and {2} share a group, and {3,4} starts a new one.
  for (std::size_t u = 0; u < universe.size(); ++u) {
    if (placed[u]) continue;
    std::vector<std::size_t> component;
    const std::size_t root = comps.find(u);
    for (std::size_t v = u; v < universe.size(); ++v) {
      if (!placed[v] && comps.find(v) == root) component.push_back(v), placed[v] = true;
    }
    if (!groups.empty() && !groups.back().empty() && groups.back().size() + component.size() <= width) {
      groups.back().insert(groups.back().end(), component.begin(), component.end());
    } else {
      groups.push_back(std::move(component));
    }
  }

  // A block needs two qubits: a lone qubit takes its predecessor's largest one, provided
  // the predecessor keeps more than one and that qubit is tied to no pair.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].size() >= 2) continue;
    // There is no first group to borrow from, and a predecessor of size 2 would itself become
    // lone.
    if (g == 0 || groups[g - 1].size() <= 2) return std::nullopt;
    auto& pred = groups[g - 1];
    const auto largest = std::ranges::max_element(pred);
    // Borrowing a qubit that is tied to a pair would split that pair, so regrouping is abandoned.
    if (comps.size_of(*largest) != 1) return std::nullopt;
    groups[g].push_back(*largest);
    pred.erase(largest);
  }

  std::vector<FusedStep> out;
  out.reserve(groups.size());
  for (auto& group : groups) {
    std::ranges::sort(group);  // positions ascend with qubits
    FusedStep f;
    // The group size is at most width, which itself comes from a uint8_t field.
    f.width = static_cast<std::uint8_t>(group.size());
    f.matrices.reserve(4 * group.size());
    for (std::size_t t = 0; t < group.size(); ++t) {
      KQ_CHECK(slots[group[t]].has_value(), "every run qubit has a matrix");
      f.qubit_slots[t] = universe[group[t]];
      f.matrices.insert(f.matrices.end(), slots[group[t]]->begin(), slots[group[t]]->end());
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<PlanStep> fold_diagonal_runs(std::vector<PlanStep> steps) {
  if (!fold_pass_enabled()) return steps;
  std::vector<PlanStep> out;
  out.reserve(steps.size());
  std::size_t i = 0;
  for (;;) {
    while (i < steps.size() && !is_diag(steps[i])) out.push_back(std::move(steps[i++]));
    if (i == steps.size()) return out;
    const std::size_t j = i;
    std::size_t l = j;
    while (l < steps.size() && is_diag(steps[l])) ++l;
    std::vector<FusedStep> following;
    std::size_t k = l;
    // Only Fused steps directly after the run become following blocks; i = k skips them because
    // fold_run appends them to out.
    while (k < steps.size() && steps[k].kind() == StepKind::Fused) {
      following.push_back(std::move(std::get<FusedStep>(steps[k++].payload)));
    }
    fold_run(steps, j, l, std::move(following), out);
    i = k;
  }
}

}  // namespace kq::plan
