/*
 * Checks the fused kernels in every shape (single block, tile, group runner, chunk runner), width
 * and available path. Two references are used: a scalar emulation that reproduces each path's
 * rounding forms and must match bit for bit, and a dense long-double product that must agree
 * within 1e-12. `Step` describes one fused step and feeds both references. `run_shape` turns a
 * runtime width into the matching template instance through `with_width`. Further tests cover
 * block geometry, edge sizes, contexts that must throw InternalFailure, and the width-named
 * members, which run in fresh processes because the path decision is cached per process.
 */
#include "kq/ir/kernels/fused_kernels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/fresh_process.test.h"

namespace kq {
namespace {

using cd = std::complex<double>;
using test::Form;

// ---------------------------------------------------------------------------------------
// Test fixtures: a fused step, its scalar emulation and a dense reference.

struct Step {
  // Kept ascending so that masks() comes out ascending, since make_fused_context throws on
  // descending masks.
  std::vector<unsigned> qubits;  // ascending
  // Row-major per qubit: entry 4i + 2*row + col, as dense_reference reads them.
  std::vector<cd> matrices;      // 4 per qubit
  // Stages apply in vector order; an empty list means no diagonal pass at all.
  std::vector<FoldedDiag> pre, post;

  // One single-bit mask per qubit, in qubit order: qubits {1, 3} give {2, 8}.
  std::vector<std::uint64_t> masks() const {
    std::vector<std::uint64_t> m;
    for (unsigned q : qubits) m.push_back(std::uint64_t{1} << q);
    return m;
  }
};

// Modulus 1 at an angle drawn from about (-pi, pi), so multiplying by it keeps magnitudes.
cd unit_phase(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  return std::polar(1.0, angle(rng));
}

// Random 2x2 unitary [[a, -conj(b)], [b, conj(a)]] times a phase: inexact products, but
// values stay bounded through ten sweeps.
std::vector<cd> random_unitaries(unsigned k, std::mt19937_64& rng) {
  // With t in [0, ~pi/2], cos t and sin t are the moduli of a and b, and cos^2 + sin^2 = 1 makes
  // each matrix unitary; 4 * angle spreads their phases over about a full turn.
  std::uniform_real_distribution<double> angle(0.0, 1.5707);
  std::vector<cd> out;
  for (unsigned i = 0; i < k; ++i) {
    const double t = angle(rng);
    const cd a = std::polar(std::cos(t), 4 * angle(rng)), b = std::polar(std::sin(t), 4 * angle(rng));
    const cd g = unit_phase(rng);
    // Pushed in row-major order, four entries per qubit.
    for (cd x : {a, -std::conj(b), b, std::conj(a)}) out.push_back(g * x);
  }
  return out;
}

// Each stage gets four unit phases on two distinct local positions. k must be at least 2, or the
// redraw loop below has no second position to find.
std::vector<FoldedDiag> random_stages(unsigned k, int count, std::mt19937_64& rng) {
  std::uniform_int_distribution<unsigned> pos(0, k - 1);
  std::vector<FoldedDiag> out(static_cast<std::size_t>(count));
  for (auto& s : out) {
    for (auto& p : s.phases) p = unit_phase(rng);
    s.pos_a = static_cast<std::uint8_t>(pos(rng));
    do {
      s.pos_b = static_cast<std::uint8_t>(pos(rng));
    } while (s.pos_b == s.pos_a);
  }
  return out;
}

// Puts bit i of `local` on bit qubits[i] of the global index: with qubits {1, 3}, outer 0 and
// local 3 give 2 | 8 = 10.
std::uint64_t global_index(std::uint64_t outer, const std::vector<unsigned>& qubits, std::uint64_t local) {
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    if (((local >> i) & 1U) != 0) outer |= std::uint64_t{1} << qubits[i];
  }
  return outer;
}

// Calls f(outer) for every global index whose block bits are all clear.
template <typename F>
void for_each_block(std::uint64_t len, const std::vector<unsigned>& qubits, F f) {
  // Each block is visited once, through its base, the only index with all block bits clear. With
  // len 16 and qubits {1, 3}, the bases are 0, 1, 4 and 5.
  std::uint64_t block_bits = 0;
  for (unsigned q : qubits) block_bits |= std::uint64_t{1} << q;
  for (std::uint64_t g = 0; g < len; ++g)
    if ((g & block_bits) == 0) f(g);
}

// The step transcribed amplitude by amplitude: block diagonals multiplied up in the plain
// form, diagonals applied in `diag_form`, pair updates in `pair_form`.
std::vector<cd> emulate(const Step& s, std::vector<cd> v, Form diag_form, Form pair_form) {
  const auto k = static_cast<unsigned>(s.qubits.size());
  const std::uint64_t size = std::uint64_t{1} << k;
  auto diagonal = [&](const std::vector<FoldedDiag>& stages) {
    std::vector<cd> d(size, cd(1, 0));
    for (const auto& st : stages)
      for (std::uint64_t l = 0; l < size; ++l)
        d[l] = test::mul(Form::kPlain, d[l], st.phases[2 * ((l >> st.pos_a) & 1U) + ((l >> st.pos_b) & 1U)]);
    return d;
  };
  const auto pre = diagonal(s.pre), post = diagonal(s.post);
  std::vector<cd> local(size);
  for_each_block(v.size(), s.qubits, [&](std::uint64_t outer) {
    for (std::uint64_t l = 0; l < size; ++l) local[l] = v[global_index(outer, s.qubits, l)];
    // Skipped when there are no stages, matching the empty table that build_block_diagonal returns
    // for none.
    if (!s.pre.empty())
      for (std::uint64_t l = 0; l < size; ++l) local[l] = test::mul(diag_form, local[l], pre[l]);
    // One sweep per local qubit, in order i = 0..K-1. Each pair (l, l with bit i set) is updated
    // by matrix i, which makes sweep order part of the rounding.
    for (unsigned i = 0; i < k; ++i)
      for (std::uint64_t l = 0; l < size; ++l)
        if (((l >> i) & 1U) == 0) test::pair(pair_form, local[l], local[l | (std::uint64_t{1} << i)], &s.matrices[4 * i]);
    if (!s.post.empty())
      for (std::uint64_t l = 0; l < size; ++l) local[l] = test::mul(diag_form, local[l], post[l]);
    // Blocks are disjoint, so scattering into `v` in place cannot disturb another block's input.
    for (std::uint64_t l = 0; l < size; ++l) v[global_index(outer, s.qubits, l)] = local[l];
  });
  return v;
}

// Dense reference: the block's full 2^K x 2^K matrix (Kronecker product of the K matrices,
// bit i of the local index on matrix i) between the two diagonals, summed in long double.
std::vector<cd> dense_reference(const Step& s, const std::vector<cd>& v) {
  using ld = std::complex<long double>;
  const auto k = static_cast<unsigned>(s.qubits.size());
  const std::uint64_t size = std::uint64_t{1} << k;
  // Starts as the 1x1 identity; after step i, u is the 2^(i+1)-square Kronecker product of
  // matrices 0..i.
  std::vector<ld> u{ld(1)};
  for (unsigned i = 0; i < k; ++i) {
    const std::uint64_t d = std::uint64_t{1} << i;
    // (2d)^2 = 4*d*d entries for the grown matrix.
    std::vector<ld> next(4 * d * d);
    for (std::uint64_t ri = 0; ri < 2; ++ri)
      for (std::uint64_t ci = 0; ci < 2; ++ci)
        for (std::uint64_t r = 0; r < d; ++r)
          for (std::uint64_t c = 0; c < d; ++c)
            next[((ri << i) | r) * 2 * d + ((ci << i) | c)] = ld(s.matrices[4 * i + 2 * ri + ci]) * u[r * d + c];
    u = std::move(next);
  }
  auto diagonal = [&](const std::vector<FoldedDiag>& stages) {
    std::vector<ld> d(size, ld(1));
    for (const auto& st : stages)
      for (std::uint64_t l = 0; l < size; ++l)
        d[l] *= ld(st.phases[2 * ((l >> st.pos_a) & 1U) + ((l >> st.pos_b) & 1U)]);
    return d;
  };
  const auto pre = diagonal(s.pre), post = diagonal(s.post);
  std::vector<cd> out(v.size());
  std::vector<ld> in(size);
  for_each_block(v.size(), s.qubits, [&](std::uint64_t outer) {
    // The pre diagonal scales the input before the matrix product.
    for (std::uint64_t l = 0; l < size; ++l) in[l] = pre[l] * ld(v[global_index(outer, s.qubits, l)]);
    for (std::uint64_t r = 0; r < size; ++r) {
      ld acc = 0;
      for (std::uint64_t c = 0; c < size; ++c) acc += u[r * size + c] * in[c];
      // Each row sum is scaled by the post diagonal in long double and rounded to double only
      // once, at the end.
      out[global_index(outer, s.qubits, r)] = cd(post[r] * acc);
    }
  });
  return out;
}

// Expects `b` to be at least as long as `a`.
double max_abs_difference(const std::vector<cd>& a, const std::vector<cd>& b) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// ---------------------------------------------------------------------------------------
// Running the kernels in each shape.

enum class Shape { single, tile, group, chunk };

const char* shape_name(Shape s) {
  return s == Shape::single ? "single" : s == Shape::tile ? "tile" : s == Shape::group ? "group" : "chunk";
}

// Calls f.template operator()<K>() for the width k (2..10).
template <typename F>
void with_width(unsigned k, F&& f) {
  // Folds over widths 2..10. The || stops at the first match, so exactly one instance runs; a
  // width outside 2..10 runs nothing.
  [&]<unsigned... Is>(std::integer_sequence<unsigned, Is...>) {
    (void)((k == Is + 2 ? (f.template operator()<Is + 2>(), true) : false) || ...);
  }(std::make_integer_sequence<unsigned, 9>{});
}

// `param` is the tile size T (tile), the group size G (group) or the chunk bits (chunk).
void run_shape(Shape shape, const Step& s, std::vector<cd>& v, FusedPath path, std::uint64_t param, bool parallel) {
  const auto masks = s.masks();
  with_width(static_cast<unsigned>(s.qubits.size()), [&]<unsigned K>() {
    // For example, a state of 2^(K+3) amplitudes holds 8 blocks.
    const std::uint64_t nblocks = v.size() >> K;
    switch (shape) {
      case Shape::single: {
        const FusedContext c = make_fused_context(masks, s.matrices, s.pre, s.post);
        for (std::uint64_t b = 0; b < nblocks; ++b) fused_block_kernel<K>(c, v.data(), b, path);
        break;
      }
      case Shape::tile: {
        // Tiles need consecutive block qubits. Only nblocks / T tiles run, and the layouts used
        // here give block counts that T divides. One scratch buffer is reused across tiles.
        const FusedTileContext c = make_fused_tile_context(make_fused_context(masks, s.matrices, s.pre, s.post), param);
        std::vector<cd> scratch;
        for (std::uint64_t t = 0; t < nblocks / param; ++t) fused_tile_kernel<K>(c, scratch, t, v.data(), path);
        break;
      }
      case Shape::group:
        // The group runner builds its own context from the spans; `param` is G.
        fused_group_runner<K>(v.data(), v.size(), masks, s.matrices, s.pre, s.post, parallel, param, path);
        break;
      case Shape::chunk:
        // Here `param` is the chunk bit count.
        fused_chunk_runner(v.data(), v.size(), make_fused_context(masks, s.matrices, s.pre, s.post), parallel,
                           static_cast<unsigned>(param), path);
        break;
    }
  });
}

// The rounding forms the emulation must use to reproduce a path exactly.
struct PathForms {
  FusedPath path;
  const char* name;
  Form diag, pair;
};

std::vector<PathForms> available_paths() {
  // Portable uses plain forms throughout; avx2 uses form A for diagonals and pairs; avx2_v2 keeps
  // form A for diagonals and uses form B for pairs. The AVX2 paths are listed only on CPUs with
  // AVX2 and FMA.
  std::vector<PathForms> out{{FusedPath::portable, "portable", Form::kPlain, Form::kPlain}};
  if (cpu_has_avx2_fma()) {
    out.push_back({FusedPath::avx2, "avx2", Form::kA, Form::kA});
    out.push_back({FusedPath::avx2_v2, "avx2_v2", Form::kA, Form::kB});
  }
  return out;
}


// ---------------------------------------------------------------------------------------

TEST(FusedGeometry, OffsetsBasesAndDiagonalsOfSmallBlocks) {
  const std::vector<std::uint64_t> masks{2, 8};  // qubits 1 and 3
  // The last two arguments select a half-open range of local indices, so (1, 3) yields the offsets
  // of locals 1 and 2.
  EXPECT_EQ(collect_block_offsets(masks, 2, 0, 4), (std::vector<std::uint64_t>{0, 2, 8, 10}));
  EXPECT_EQ(collect_block_offsets(masks, 2, 1, 3), (std::vector<std::uint64_t>{2, 8}));
  EXPECT_TRUE(collect_block_offsets(masks, 2, 3, 3).empty());
  std::vector<std::uint64_t> bases;
  // Spreads the block number over the non-block bits 0, 2, 4...: b = 2 lands on bit 2 (value 4),
  // and b = 3 gives 1 | 4 = 5.
  for (std::uint64_t b = 0; b < 4; ++b) bases.push_back(block_expansion(masks, b));
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{0, 1, 4, 5}));

  const cd p[4] = {{0.5, 0.25}, {-1, 2}, {3, -0.5}, {0.75, 1}};
  struct Case {
    const char* name;
    std::uint8_t pos_a, pos_b;
    int phase_of_local[4];
  };
  // The local index l reads phases[2 * bit(pos_a) + bit(pos_b)]. With pos_a = 0 and pos_b = 1,
  // local 1 takes phase 2 and local 2 takes phase 1.
  const Case cases[] = {
      {"first qubit is the high bit", 1, 0, {0, 1, 2, 3}},
      {"order of the pair kept", 0, 1, {0, 2, 1, 3}},
      {"same position uses phases 0 and 3", 1, 1, {0, 0, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FoldedDiag stage{{p[0], p[1], p[2], p[3]}, c.pos_a, c.pos_b};
    const PhaseTable t = build_block_diagonal(4, std::vector<FoldedDiag>{stage});
    // Four entries for the block plus two more, which repeat entries 0 and 1.
    ASSERT_EQ(t.size(), 6U);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(t.entries[l], test::mul(Form::kPlain, cd(1, 0), p[c.phase_of_local[l]]));
    EXPECT_EQ(t.entries[4], t.entries[0]);
    EXPECT_EQ(t.entries[5], t.entries[1]);
  }
  // No stages give an empty table.
  EXPECT_TRUE(build_block_diagonal(8, {}).empty());
}

// Both qubits of a two-qubit state flipped; the (1, 1, 1, -1) stage sees |00> when it comes
// first and |11> when it comes last.
TEST(FusedKernels, DoubleFlipWithStageBeforeAndAfter) {
  // The flip matrix, row-major.
  const std::vector<cd> x{0, 1, 1, 0};
  const FoldedDiag cz{{cd(1), cd(1), cd(1), cd(-1)}, 0, 1};
  struct Case {
    const char* name;
    std::vector<FoldedDiag> pre, post;
    cd want;
  };
  // The -1 sits only on local 3 (both bits set). Before the flips the state is |00>; after them it
  // is |11>.
  const Case cases[] = {{"no stage", {}, {}, 1}, {"stage before", {cz}, {}, 1}, {"stage after", {}, {cz}, -1}};
  for (const auto& c : cases) {
    for (const auto& p : available_paths()) {
      for (Shape shape : {Shape::single, Shape::tile, Shape::group}) {
        SCOPED_TRACE(testing::Message() << c.name << " " << p.name << " " << shape_name(shape));
        Step s{{0, 1}, {}, c.pre, c.post};
        for (int i = 0; i < 2; ++i) s.matrices.insert(s.matrices.end(), x.begin(), x.end());
        std::vector<cd> v{1, 0, 0, 0};
        // With one block of 4 amplitudes, `param` = 1 makes a tile of one block and a group of one
        // block.
        run_shape(shape, s, v, p.path, 1, false);
        EXPECT_EQ(v, (std::vector<cd>{0, 0, 0, c.want}));
      }
    }
  }
}

// Every width, every shape and every path against the scalar emulation of its rounding
// forms, bit for bit; layouts put local qubit 0 both at stride 1 and at wider strides.
TEST(FusedKernels, EveryWidthShapeAndPathMatchesEmulationBitForBit) {
  test::ScopedWorkers four(4);  // the parallel split runs even under OMP_NUM_THREADS=1
  // A fixed seed makes every failure reproducible.
  std::mt19937_64 rng(0xf05ed001);
  struct Run {
    Shape shape;
    std::uint64_t param;
    bool parallel;
  };
  for (unsigned k = 2; k <= 10; ++k) {
    struct Layout {
      std::string name;
      unsigned n;
      std::vector<unsigned> qubits;
      bool stages;
      std::vector<Run> runs;
    };
    // `low` puts local qubit 0 at stride 1, `high` at stride 4.
    std::vector<unsigned> low(k), high(k);
    for (unsigned i = 0; i < k; ++i) low[i] = i, high[i] = i + 2;
    // Picks from bits 1..n-1; with_zero swaps one pick for bit 0, so the lowest stride is 1 or
    // wider.
    auto scattered = [&](unsigned n, bool with_zero) {
      std::vector<unsigned> all;
      for (unsigned q = 1; q < n; ++q) all.push_back(q);
      std::shuffle(all.begin(), all.end(), rng);
      std::vector<unsigned> q(all.begin(), all.begin() + (with_zero ? k - 1 : k));
      if (with_zero) q.push_back(0);
      std::sort(q.begin(), q.end());
      return q;
    };
    // Chunks: runs of two amplitudes with every block qubit gathered, a middle split, and the
    // whole state transformed in place.
    const std::vector<Run> chunks = {{Shape::chunk, 1, false}, {Shape::chunk, k / 2 + 3, true},
                                     {Shape::chunk, 40, false}};
    // A state of 2^(k+3) amplitudes gives 8 blocks: G = 0 counts as 1, G = 3 splits 3+3+2, and G =
    // 100 is one group. "bits 2..K+1" has 16 blocks, so G = 6 splits 6+6+4.
    std::vector<Layout> layouts = {
        {"bits 0..K-1", k + 3, low, true,
         {{Shape::single, 0, false}, {Shape::tile, 2, false}, {Shape::tile, 8, false},
          {Shape::group, 0, false}, {Shape::group, 3, true}, {Shape::group, 100, true}}},
        {"bits 2..K+1", k + 4, high, false,
         {{Shape::single, 0, false}, {Shape::tile, 2, false}, {Shape::tile, 4, false},
          {Shape::group, 6, false}, {Shape::group, 6, true}}},
        {"scattered with bit 0", k + 3, scattered(k + 3, true), true,
         {{Shape::single, 0, false}, {Shape::group, 1, true}, {Shape::group, 6, false}}},
        {"scattered above bit 0", k + 3, scattered(k + 3, false), true,
         {{Shape::single, 0, false}, {Shape::group, 5, true}}},
    };
    for (auto& layout : layouts) layout.runs.insert(layout.runs.end(), chunks.begin(), chunks.end());
    for (const auto& layout : layouts) {
      Step s{layout.qubits, random_unitaries(k, rng), {}, {}};
      // Only "bits 2..K+1" runs without stages, which covers the path with no diagonal passes.
      if (layout.stages) {
        s.pre = random_stages(k, 2, rng);
        s.post = random_stages(k, 1, rng);
      }
      const auto in = test::random_amps(std::size_t{1} << layout.n, rng);
      for (const auto& p : available_paths()) {
        // One emulation per path, since each path rounds in its own forms.
        const auto want = emulate(s, in, p.diag, p.pair);
        for (const auto& r : layout.runs) {
          SCOPED_TRACE(testing::Message() << "K=" << k << " " << layout.name << " " << p.name << " "
                                          << shape_name(r.shape) << " param=" << r.param << " parallel=" << r.parallel);
          auto v = in;
          run_shape(r.shape, s, v, p.path, r.param, r.parallel);
          // ASSERT ends the test at the first mismatching run, so a single trace is reported.
          ASSERT_EQ(test::first_difference(v, want), -1);
        }
      }
    }
  }
}

// The kernels against a dense reference computed another way (full block matrix, long
// double sums): every path agrees to rounding.
TEST(FusedKernels, EveryWidthMatchesDenseReference) {
  std::mt19937_64 rng(0xde05e);
  for (unsigned k = 2; k <= 10; ++k) {
    // Two extra bits give 4 blocks, with the block qubits drawn at random.
    const unsigned n = k + 2;
    std::vector<unsigned> all(n);
    for (unsigned q = 0; q < n; ++q) all[q] = q;
    std::shuffle(all.begin(), all.end(), rng);
    std::vector<unsigned> qubits(all.begin(), all.begin() + k);
    std::sort(qubits.begin(), qubits.end());
    const Step s{qubits, random_unitaries(k, rng), random_stages(k, 3, rng), random_stages(k, 2, rng)};
    const auto in = test::random_amps(std::size_t{1} << n, rng);
    const auto want = dense_reference(s, in);
    for (const auto& p : available_paths()) {
      for (Shape shape : {Shape::single, Shape::group}) {
        auto v = in;
        // `param` 2 is the group size; the single shape ignores it.
        run_shape(shape, s, v, p.path, 2, false);
        EXPECT_LT(max_abs_difference(v, want), 1e-12)
            << "K=" << k << " " << p.name << " " << shape_name(shape);
      }
    }
  }
}

TEST(FusedKernels, GroupRunnerEdgeSizes) {
  std::mt19937_64 rng(0x6a0b);
  const Step s{{1, 4, 5}, random_unitaries(3, rng), random_stages(3, 1, rng), {}};
  // A state shorter than one block is left alone.
  const auto small = test::random_amps(4, rng);
  // 4 amplitudes are fewer than one block of 2^3.
  auto v = small;
  fused_group_runner<3>(v.data(), v.size(), s.masks(), s.matrices, s.pre, s.post, false, 8, FusedPath::portable);
  EXPECT_TRUE(test::same_bits(v, small));
  // 16 blocks in groups of 6, 6 and 4; G = 0 counts as 1; G beyond the block count, up to
  // the largest value, is one group.
  const auto in = test::random_amps(128, rng);
  // The portable path's forms are plain for both diagonals and pairs.
  const auto want = emulate(s, in, Form::kPlain, Form::kPlain);
  for (std::uint64_t g : {std::uint64_t{6}, std::uint64_t{0}, std::uint64_t{1000}, UINT64_MAX}) {
    auto w = in;
    fused_group_runner<3>(w.data(), w.size(), s.masks(), s.matrices, s.pre, s.post, false, g, FusedPath::portable);
    EXPECT_TRUE(test::same_bits(w, want)) << "G=" << g;
  }
}

TEST(FusedKernels, BrokenContextsStop) {
  std::mt19937_64 rng(0xbad);
  const std::vector<std::uint64_t> masks{1, 2, 4};
  const auto m = random_unitaries(3, rng);
  // 11 entries, one short of 4K = 12.
  const std::vector<cd> short_m(m.begin(), m.end() - 1);
  std::vector<cd> v(16);
  EXPECT_THROW(make_fused_context(masks, short_m, {}, {}), InternalFailure);
  // Descending masks are refused.
  EXPECT_THROW(make_fused_context(std::vector<std::uint64_t>{4, 2}, m, {}, {}), InternalFailure);
  // A single mask is below the smallest width, 2.
  EXPECT_THROW(make_fused_context(std::vector<std::uint64_t>{1}, std::span(m).first(4), {}, {}), InternalFailure);
  // Position 3 lies outside a 3-qubit block, whose positions are 0..2.
  const FoldedDiag outside{{cd(1), cd(1), cd(1), cd(1)}, 3, 0};
  EXPECT_THROW(make_fused_context(masks, m, std::vector<FoldedDiag>{outside}, {}), InternalFailure);

  FusedContext c = make_fused_context(masks, m, {}, {});
  // The context has width 3 but the kernel expects 2.
  EXPECT_THROW(fused_block_kernel<2>(c, v.data(), 0, FusedPath::portable), InternalFailure);  // width mismatch
  c.matrices.pop_back();
  EXPECT_THROW(fused_block_kernel<3>(c, v.data(), 0, FusedPath::portable), InternalFailure);
  // Both throws left the state untouched.
  EXPECT_EQ(v, std::vector<cd>(16));

  const FoldedDiag stage{{cd(1), cd(1), cd(1), cd(-1)}, 0, 1};
  const std::vector<std::uint64_t> high{2, 4};
  // Refused with a pre stage, here on block bits 1 and 2.
  EXPECT_THROW(make_fused_tile_context(make_fused_context(high, m, std::vector<FoldedDiag>{stage}, {}), 2),
               InternalFailure);
  EXPECT_THROW(make_fused_tile_context(make_fused_context(high, m, {}, {}), 4), InternalFailure);  // T > 2^f
  EXPECT_THROW(make_fused_tile_context(make_fused_context(std::vector<std::uint64_t>{1, 4}, m, {}, {}), 2),
               InternalFailure);  // not consecutive
}

// The width-named members take the path from the process-wide decisions, which are cached
// once per process: each setting runs in a fresh process.
TEST(FusedKernels, NamedMembersFollowTheProcessDecisions) {
  struct Case {
    const char* name;
    test::EnvList env;
    Form diag, pair;
    bool needs_avx2;
  };
  const Case cases[] = {
      {"KQ_NO_SIMD=1", {{"KQ_NO_SIMD", "1"}}, Form::kPlain, Form::kPlain, false},
      {"default", {}, Form::kA, Form::kA, true},
      {"KQ_PAIR_V2=1", {{"KQ_PAIR_V2", "1"}}, Form::kA, Form::kB, true},
  };
  for (const auto& c : cases) {
    // The AVX2 settings are skipped on CPUs without AVX2 and FMA.
    if (c.needs_avx2 && !cpu_has_avx2_fma()) continue;
    SCOPED_TRACE(c.name);
    // The lambda returns a text naming which runs differ.
    test::expect_in_fresh_process(c.env, [&]() -> std::string {
      std::mt19937_64 rng(0x9a7e);
      const Step s{{0, 1, 2, 5}, random_unitaries(4, rng), random_stages(4, 1, rng), random_stages(4, 1, rng)};
      const auto in = test::random_amps(128, rng);
      const auto want = emulate(s, in, c.diag, c.pair);
      const auto masks = s.masks();
      auto single = in, group = in;
      const FusedContext ctx = make_fused_context(masks, s.matrices, s.pre, s.post);
      // 128 amplitudes is 7 bits, so 4 block qubits leave 8 blocks.
      for (std::uint64_t b = 0; b < 8; ++b) fused_block_kernel_k4(ctx, single.data(), b);
      // G = 3 splits the 8 blocks into groups of 3, 3 and 2.
      fused_group_runner_k4(group.data(), group.size(), masks, s.matrices, s.pre, s.post, false, 3);
      std::string errors;
      if (!test::same_bits(single, want)) errors += "single block differs; ";
      if (!test::same_bits(group, want)) errors += "group runner differs; ";
      return errors;
    });
  }
}

}  // namespace
}  // namespace kq
