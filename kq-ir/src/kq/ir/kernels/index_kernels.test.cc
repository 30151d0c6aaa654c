/*
 * Checks the index kernels against references built bit by bit. Each test labels every amplitude
 * with a distinct value, applies a kernel, and compares the result with the state obtained by
 * moving the labels by the gate's basis-state rule. Toffoli and controlled SWAP are checked on
 * hand-traced eight-amplitude cases and on random qubit choices, the permutation on small column
 * sets and on random CNOT runs, and the block exchange on shapes from single values to runs cut
 * into sub-runs. Cases that take a parallel flag run both serially and over four workers, and the
 * range checks are shown to throw InternalFailure.
 */
#include "kq/ir/kernels/index_kernels.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scoped_workers.test.h"

namespace kq {
namespace {

using cd = std::complex<double>;

// Every amplitude distinct, so a value in the wrong slot cannot go unnoticed.
std::vector<cd> labelled(std::uint64_t len) {
  std::vector<cd> v(len);
  // Real part i and imaginary part -0.5i - 1, so index 3 holds (3, -2.5) and no two slots share a
  // value.
  for (std::uint64_t i = 0; i < len; ++i) v[i] = cd(static_cast<double>(i), -0.5 * static_cast<double>(i) - 1);
  return v;
}

std::uint64_t bit(std::uint64_t x, unsigned q) { return (x >> q) & 1U; }

// Reference: out[x] = in[source(x)] for a gate that maps basis states to basis states.
template <typename F>
std::vector<cd> by_source(const std::vector<cd>& in, F source) {
  std::vector<cd> out(in.size());
  // Gather form, out[x] = in[source(x)], the inverse of a scatter; the Toffoli and CSWAP rules
  // used here are their own inverses, so the two forms agree.
  for (std::uint64_t x = 0; x < in.size(); ++x) out[x] = in[source(x)];
  return out;
}

TEST(IndexKernels, ToffoliAndCswapSmallCasesExchangeExactlyOnePair) {
  struct Case {
    const char* name;
    bool cswap;
    std::uint64_t m0, m1, m2;
    std::uint64_t swapped_a, swapped_b;
  };
  // Each row is traced by hand: for toffoli 1, 2, 4 only index 3 has both controls set and the
  // target clear, so 3 and 3 | 4 = 7 exchange; for cswap 1, 2, 4 only index 3 has the control and
  // bit a set with bit b clear, and (3 ^ 2) | 4 = 5.
  const Case cases[] = {
      {"toffoli c0 c1 -> t2", false, 1, 2, 4, 3, 7},
      {"toffoli c2 c0 -> t1", false, 4, 1, 2, 5, 7},
      {"cswap c0 swaps 1,2", true, 1, 2, 4, 3, 5},
      {"cswap c2 swaps 0,1", true, 4, 1, 2, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = labelled(8);
    if (c.cswap) {
      par_cswap(c.m0, c.m1, c.m2, v.data(), v.size());
    } else {
      par_toffoli(c.m0, c.m1, c.m2, v.data(), v.size());
    }
    auto want = labelled(8);
    std::swap(want[c.swapped_a], want[c.swapped_b]);
    EXPECT_EQ(v, want);
  }
}

TEST(IndexKernels, ToffoliAndCswapMatchBitLevelReferenceSerialAndParallel) {
  test::ScopedWorkers four(4);  // the parallel split runs even under OMP_NUM_THREADS=1
  std::mt19937_64 rng(0x70ff011);
  for (unsigned n : {3U, 9U, 14U}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<unsigned> q(n);
      for (unsigned i = 0; i < n; ++i) q[i] = i;
      std::shuffle(q.begin(), q.end(), rng);
      // A shuffle of all n qubits makes the first three distinct, as the kernels require; with n =
      // 3 every qubit is used.
      const unsigned x = q[0], y = q[1], z = q[2];
      const std::uint64_t len = std::uint64_t{1} << n;
      SCOPED_TRACE(testing::Message() << "n=" << n << " qubits " << x << "," << y << "," << z);

      const auto in = labelled(len);
      const auto toffoli_ref = by_source(in, [&](std::uint64_t s) {
        return (bit(s, x) & bit(s, y)) != 0 ? s ^ (std::uint64_t{1} << z) : s;
      });
      const auto cswap_ref = by_source(in, [&](std::uint64_t s) {
        // Flipping both swap bits when they differ covers both directions of the kernel's exchange
        // in one rule.
        if (bit(s, x) == 0 || bit(s, y) == bit(s, z)) return s;
        return s ^ (std::uint64_t{1} << y) ^ (std::uint64_t{1} << z);
      });
      for (bool parallel : {false, true}) {
        auto t = in;
        par_toffoli(std::uint64_t{1} << x, std::uint64_t{1} << y, std::uint64_t{1} << z, t.data(), len, parallel);
        EXPECT_EQ(t, toffoli_ref) << "parallel=" << parallel;
        auto c = in;
        par_cswap(std::uint64_t{1} << x, std::uint64_t{1} << y, std::uint64_t{1} << z, c.data(), len, parallel);
        EXPECT_EQ(c, cswap_ref) << "parallel=" << parallel;
      }
    }
  }
}

TEST(IndexKernels, CswapWithEqualSwapMasksDoesNothing) {
  auto v = labelled(16);
  // With a == b, bit a set and bit b clear never hold together, so no index exchanges.
  par_cswap(1, 4, 4, v.data(), v.size());
  EXPECT_EQ(v, labelled(16));
}

TEST(IndexKernels, MasksOutsideTheStateStop) {
  auto v = labelled(8);
  EXPECT_THROW(par_toffoli(1, 2, 8, v.data(), v.size()), InternalFailure);
  EXPECT_THROW(par_cswap(16, 1, 2, v.data(), v.size()), InternalFailure);
  // The range check runs before any write, so the state is untouched after the throw.
  EXPECT_EQ(v, labelled(8));
}

TEST(IndexKernels, PermuteWorkedCases) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> columns;
    std::vector<std::uint64_t> dest;  // dest[x] = L(x)
  };
  // For cnot 0->1 the columns give L(1) = 3 and L(2) = 2, so L(3) = 3 ^ 2 = 1 and dest reads 0, 3,
  // 2, 1.
  const Case cases[] = {
      {"identity", {1, 2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"cnot 0->1", {3, 2}, {0, 3, 2, 1}},
      {"swap 0,1 via columns", {2, 1}, {0, 2, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = labelled(c.dest.size());
    std::vector<cd> out(in.size());
    par_permute(std::span<const std::uint64_t>(c.columns), out.data(), in.data(), in.size());
    for (std::uint64_t x = 0; x < in.size(); ++x) EXPECT_EQ(out[c.dest[x]], in[x]) << "x=" << x;
  }
}

// A CNOT run is applied gate by gate to a labelled state; its columns are the images of
// the unit vectors under the same run. Both must agree, serially and in parallel.
TEST(IndexKernels, PermuteMatchesCnotRunAppliedGateByGate) {
  test::ScopedWorkers four(4);  // the parallel split runs even under OMP_NUM_THREADS=1
  std::mt19937_64 rng(0xc0ffee17);
  for (unsigned n : {2U, 7U, 13U}) {
    const std::uint64_t len = std::uint64_t{1} << n;
    std::uniform_int_distribution<unsigned> pick(0, n - 1);
    std::vector<std::pair<unsigned, unsigned>> run;
    for (int g = 0; g < 40; ++g) {
      const unsigned c = pick(rng);
      unsigned t = pick(rng);
      while (t == c) t = pick(rng);
      run.emplace_back(c, t);
    }
    auto apply_run = [&](std::uint64_t x) {
      for (auto [c, t] : run)
        if (bit(x, c) != 0) x ^= std::uint64_t{1} << t;
      return x;
    };
    std::vector<std::uint64_t> columns(n);
    // A CNOT run is linear over GF(2), so the images of the unit vectors fix L for every index and
    // L(x) equals apply_run(x).
    for (unsigned k = 0; k < n; ++k) columns[k] = apply_run(std::uint64_t{1} << k);

    const auto in = labelled(len);
    std::vector<cd> want(len);
    for (std::uint64_t x = 0; x < len; ++x) want[apply_run(x)] = in[x];
    for (bool parallel : {false, true}) {
      // Filled with (-7, -7), a value labelled never yields, so any slot the permutation fails to
      // write shows up in the comparison.
      std::vector<cd> out(len, cd(-7, -7));
      par_permute(std::span<const std::uint64_t>(columns), out.data(), in.data(), len, parallel);
      EXPECT_EQ(out, want) << "n=" << n << " parallel=" << parallel;
    }
  }
}

TEST(IndexKernels, PermuteOutOfRangeStops) {
  const auto in = labelled(8);
  std::vector<cd> out(8);
  const std::vector<std::uint64_t> too_few = {1, 2};  // index 4 has bit 2 with no column
  EXPECT_THROW(par_permute(std::span<const std::uint64_t>(too_few), out.data(), in.data(), 8), InternalFailure);
  const std::vector<std::uint64_t> too_big = {1, 2, 8};  // image of 4 is past the end
  EXPECT_THROW(par_permute(std::span<const std::uint64_t>(too_big), out.data(), in.data(), 8, false),
               InternalFailure);
}

TEST(IndexKernels, SwapBlocksMatchesRunExchange) {
  test::ScopedWorkers four(4);  // the parallel split runs even under OMP_NUM_THREADS=1
  struct Case {
    const char* name;
    std::uint64_t d, e, pieces;
  };
  // With SIMD enabled, d = 2e with e of 1 or 2 reaches the whole-register flip and e = 2 in a
  // period of 8 the vector swap; e = 32768 is cut into four sub-runs of 8192, and e = 17001 gives
  // three sub-runs per piece, the last 17001 - 16384 = 617 long.
  const Case cases[] = {
      {"X on bit 0 (single values)", 2, 1, 512},
      {"X on bit 0, odd piece count", 2, 1, 333},
      {"X on bit 1 (pairs)", 4, 2, 256},
      {"pairs inside a longer period", 8, 2, 64},
      {"X on bit 3", 16, 8, 64},
      {"runs shorter than the period", 12, 5, 80},
      {"X on bit 9 of a 10-qubit state", 1024, 512, 1},
      {"one run cut into sub-runs", 65536, 32768, 1},
      {"odd run longer than a sub-run", 40000, 17001, 2},
  };
  for (const auto& c : cases) {
    const std::uint64_t len = c.d * c.pieces;
    const auto in = labelled(len);
    auto want = in;
    for (std::uint64_t p = 0; p < c.pieces; ++p)
      for (std::uint64_t j = 0; j < c.e; ++j) std::swap(want[p * c.d + j], want[p * c.d + c.e + j]);
    // The single-precision pass gives par_swap_blocks_with a plain swap_ranges lambda as its
    // vector swap, checking the task split in float.
    std::vector<std::complex<float>> in32(in.begin(), in.end()), want32(want.begin(), want.end());
    for (bool parallel : {false, true}) {
      auto v = in;
      par_swap_blocks(c.d, c.e, v.data(), c.pieces, parallel);
      EXPECT_EQ(v, want) << c.name << " parallel=" << parallel;
      auto v32 = in32;
      par_swap_blocks_with(c.d, c.e, v32.data(), c.pieces, parallel,
                           [](std::complex<float>* x, std::uint64_t a, std::uint64_t b, std::uint64_t n) {
                             std::swap_ranges(x + a, x + a + n, x + b);
                           });
      EXPECT_EQ(v32, want32) << c.name << " single precision, parallel=" << parallel;
    }
  }
  std::vector<cd> v(8);
  // e = 3 exceeds d / 2 = 2, so the two runs of a piece would overlap and the check throws.
  EXPECT_THROW(par_swap_blocks(4, 3, v.data(), 2), InternalFailure);  // runs would overlap
}

}  // namespace
}  // namespace kq
