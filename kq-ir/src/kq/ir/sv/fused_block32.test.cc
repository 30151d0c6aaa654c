/*
 * Checks the single-precision fused reference and the block diagonal builder, mostly bit for bit.
 * The main test runs apply_fused_block_at on every block and compares the result with unfused.
 * That function multiplies each amplitude by the pre table at its local index, runs K whole-state
 * pair passes, then applies the post table. Smaller tests pin the order of the pre and post stages
 * and the order of products inside a table. They also cover how each helper refuses short or
 * malformed input.
 */
#include "kq/ir/sv/fused_block32.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/sv/fused_reference32.test.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/pair_dispatch.h"

namespace kq::sv {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;
using reference::apply_fused_block_at;
using reference::apply_gates_chunk;
using reference::FusedContext32;
using reference::make_fused_context32;
using reference::Matrix2;
using reference::narrow_matrices;

// Four entries per gate, each real and imaginary part uniform in [-1, 1). The matrices need not be
// unitary for a bit comparison.
std::vector<cd> random_matrices(std::size_t k, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cd> m(4 * k);
  for (cd& x : m) x = {u(rng), u(rng)};
  return m;
}

std::vector<FoldedDiag> random_stages(std::size_t k, std::size_t count, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> angle(-3.2, 3.2);
  std::vector<FoldedDiag> out(count);
  for (FoldedDiag& f : out) {
    for (cd& p : f.phases) p = std::polar(1.0, angle(rng));
    f.pos_a = static_cast<std::uint8_t>(rng() % k);
    // An offset of 1 + (r mod (k - 1)), taken modulo k, never returns to pos_a, so the two
    // positions always differ. With k = 2 the offset is always 1. The modulo needs k >= 2.
    f.pos_b = static_cast<std::uint8_t>((f.pos_a + 1 + rng() % (k - 1)) % k);
  }
  return out;
}

// Moves bit qubits[i] of g to bit i. With qubits {2, 5, 6} and g = 0b1000100, bits 2 and 6 are
// set, so l = 0b101 = 5.
std::uint64_t local_index(std::uint64_t g, const std::vector<std::uint64_t>& qubits) {
  std::uint64_t l = 0;
  for (std::size_t i = 0; i < qubits.size(); ++i) l |= ((g >> qubits[i]) & 1) << i;
  return l;
}

// The step without gathering: the pre diagonal on every amplitude by its local index, K
// whole-state pair passes, the post diagonal. Every product is rounded as in the block form,
// so the two agree bit for bit.
std::vector<cf> unfused(std::vector<cf> v, const std::vector<std::uint64_t>& qubits, const std::vector<cd>& m,
                        const std::vector<FoldedDiag>& pre, const std::vector<FoldedDiag>& post) {
  const std::uint64_t size = std::uint64_t{1} << qubits.size();
  auto diagonal = [&](const std::vector<FoldedDiag>& stages) {
    // An empty list skips the pass, as the block form does. build_block_diagonal32 would return an
    // empty table, and indexing it would read past its end.
    if (stages.empty()) return;
    const std::vector<cf> table = build_block_diagonal32(size, stages);
    for (std::uint64_t g = 0; g < v.size(); ++g) v[g] = simd::mul_plain(v[g], table[local_index(g, qubits)]);
  };
  diagonal(pre);
  // The matrices are narrowed once here but once per block in the block form. Both round the same
  // double entries, so the factors are identical.
  const auto ms = narrow_matrices(m, 0, qubits.size());
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    apply_pair_dispatch(v.data(), v.size(), std::size_t{1} << qubits[i], ms[i].data());
  }
  diagonal(post);
  return v;
}

// Each case uses n = 10 qubits, so the state has 1024 amplitudes.
TEST(SinglePrecisionFusedReference, BlockFormEqualsTheUnfusedPassesBitForBit) {
  std::mt19937_64 rng(0xf32c0001);
  // Adjacent, gapped and full-width blocks. The last block covers all ten qubits, so the whole
  // state is a single block.
  const std::vector<std::vector<std::uint64_t>> blocks{{0, 1}, {0, 3}, {1, 3}, {2, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const auto& qubits : blocks) {
    // The (pre, post) counts cover pre only, post only, and both with several stages.
    for (auto [npre, npost] : {std::pair{1, 0}, {0, 2}, {3, 1}}) {
      const std::uint64_t n = 10;
      const std::vector<cf> in = test::random_values<cf>(std::size_t{1} << n, rng);
      const auto m = random_matrices(qubits.size(), rng);
      const auto pre = random_stages(qubits.size(), npre, rng), post = random_stages(qubits.size(), npost, rng);
      const FusedContext32 c = make_fused_context32(qubits, m, pre, post);
      std::vector<cf> got = in;
      // There are len >> K blocks, and each block is gathered, transformed and scattered once.
      for (std::uint64_t b = 0; b < (in.size() >> qubits.size()); ++b) apply_fused_block_at(c, got.data(), b);
      const auto want = unfused(in, qubits, m, pre, post);
      ASSERT_TRUE(test::same_bits(got, want))
          << qubits.size() << " qubits, first difference at " << test::first_difference(got, want);
    }
  }
}

// Two qubits, both matrices X, from |00>: the stage (1, 1, 1, -1) acts on |00> before the
// matrices and on |11> after them.
TEST(SinglePrecisionFusedReference, PreActsBeforeAndPostAfterTheMatrices) {
  // Two X matrices, row-major, four entries per gate.
  const std::vector<cd> x{0, 1, 1, 0, 0, 1, 1, 0};
  // Positions 0 and 1 give index 2*bit0 + bit1, so only local index 3 takes the -1 phase.
  const std::vector<FoldedDiag> stage{{{cd(1), cd(1), cd(1), cd(-1)}, 0, 1}};
  const std::vector<std::uint64_t> qubits{0, 1};
  for (bool in_pre : {true, false}) {
    std::vector<cf> v{cf(1, 0), cf(0, 0), cf(0, 0), cf(0, 0)};
    const FusedContext32 c = make_fused_context32(qubits, x, in_pre ? stage : std::vector<FoldedDiag>{},
                                                  in_pre ? std::vector<FoldedDiag>{} : stage);
    apply_fused_block_at(c, v.data(), 0);
    // As pre, the stage sees the amplitude at index 0 with phase 1, and X on both qubits then
    // moves it to index 3. As post, the stage multiplies index 3 by -1.
    EXPECT_EQ(v[3], cf(in_pre ? 1.0F : -1.0F, 0.0F));
  }
}

TEST(SinglePrecisionFusedBlock, BlockDiagonalMultipliesNarrowedStagesInOrder) {
  const cd p[4] = {cd(0.1, 0.2), cd(0.3, -0.4), cd(-0.5, 0.6), cd(0.7, 0.8)};
  // The first stage's index is 2*b1 + b0 and the second's is 2*b0 + b1, because their positions
  // are swapped. The expected values below rebuild both in the same rounding order.
  const std::vector<FoldedDiag> stages{{{p[0], p[1], p[2], p[3]}, 1, 0}, {{p[3], p[2], p[1], p[0]}, 0, 1}};
  const auto table = build_block_diagonal32(4, stages);
  ASSERT_EQ(table.size(), 4U);  // no copied entries
  for (std::uint64_t l = 0; l < 4; ++l) {
    const std::uint64_t b0 = l & 1, b1 = (l >> 1) & 1;
    const cf first = simd::mul_plain(cf(1, 0), narrow(p[2 * b1 + b0]));
    EXPECT_EQ(table[l], simd::mul_plain(first, narrow(stages[1].phases[2 * b0 + b1]))) << l;
  }
  EXPECT_TRUE(build_block_diagonal32(4, {}).empty());
  // Position 2 lies outside a block of width 2.
  const std::vector<FoldedDiag> bad{{{p[0], p[1], p[2], p[3]}, 2, 0}};
  EXPECT_THROW(build_block_diagonal32(4, bad), InternalFailure);
}

TEST(SinglePrecisionFusedReference, RefusesShortMatrixListsAndBadBlocks) {
  // Seven entries are too few: local qubit 1 needs entries 4 to 7. So building the context, which
  // never reads the matrices, succeeds, and the block call fails.
  const std::vector<cd> m(7, cd(1, 0));
  std::vector<cf> v(16, cf(1, 0));
  const std::vector<std::uint64_t> qubits{0, 2};
  const FusedContext32 c = make_fused_context32(qubits, m, {}, {});
  EXPECT_THROW(apply_fused_block_at(c, v.data(), 0), InternalFailure);
  // Descending qubits are refused.
  EXPECT_THROW(make_fused_context32(std::vector<std::uint64_t>{2, 1}, m, {}, {}), InternalFailure);
  // A width of 1 is below the minimum of 2.
  EXPECT_THROW(make_fused_context32(std::vector<std::uint64_t>{2}, m, {}, {}), InternalFailure);
}

TEST(SinglePrecisionFusedReference, GatesChunkAppliesEveryGateInOrder) {
  std::mt19937_64 rng(0xf32a0005);
  const std::vector<std::uint64_t> qubits{0, 3, 5};
  std::vector<Matrix2> ms(3);
  for (auto& m : ms) {
    const auto v = test::random_values<cf>(4, rng);
    std::copy(v.begin(), v.end(), m.begin());
  }
  // 128 amplitudes hold whole blocks of 2^6 for the highest qubit, 5.
  const std::vector<cf> in = test::random_values<cf>(128, rng);
  std::vector<cf> got = in, want = in;
  apply_gates_chunk(got.data(), got.size(), qubits, ms);
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    apply_pair_dispatch(want.data(), want.size(), std::size_t{1} << qubits[i], ms[i].data());
  }
  EXPECT_TRUE(test::same_bits(got, want));
  // Two matrices for three qubits fail the length check before any pass runs.
  EXPECT_THROW(apply_gates_chunk(got.data(), got.size(), qubits, std::span<const Matrix2>(ms).first(2)),
               InternalFailure);
}

TEST(SinglePrecisionFusedReference, NarrowMatricesRoundsEachEntryAndChecksTheList) {
  // 1 + 1e-9 is below float resolution near 1, and 1e-50 is below the float range, so both change
  // when narrowed.
  const std::vector<std::complex<double>> flat{{0.1, -0.2}, {1.0 + 1e-9, 0.0}, {3.0, 1e-50}, {-0.5, 0.25},
                                               {7, 8},      {9, 10},          {11, 12},      {13, 14}};
  // The range [1, 2) takes gate 1, which is entries 4 to 7.
  const auto ms = narrow_matrices(flat, 1, 2);
  ASSERT_EQ(ms.size(), 1U);
  EXPECT_EQ(ms[0][0], cf(7, 8));
  const auto first = narrow_matrices(flat, 0, 1);
  EXPECT_EQ(first[0][0], cf(0.1F, -0.2F));
  EXPECT_EQ(first[0][1], cf(1.0F, 0.0F));  // 1 + 1e-9 rounds to 1
  EXPECT_EQ(first[0][2].imag(), 0.0F);     // underflows to zero
  // Gate 2 would need entries 8 to 11 of an eight-entry list.
  EXPECT_THROW(narrow_matrices(flat, 1, 3), InternalFailure);
  // When end <= first, the function returns an empty list before any bound check.
  EXPECT_TRUE(narrow_matrices(flat, 2, 2).empty());
}

}  // namespace
}  // namespace kq::sv
