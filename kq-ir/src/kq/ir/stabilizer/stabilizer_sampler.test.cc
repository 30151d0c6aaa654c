/*
 * Checks the measurement pass and the sampler. The helpers fail the test on any error. The tests
 * cover the records of small states, that keys put qubit 0 first and add up to the shot count,
 * that the histogram does not depend on the worker count, and that a multi-shot call equals
 * one-shot calls with consecutive seeds. They also check that zero shots consume no thread draw
 * while an unseeded call takes the thread generator's next draw.
 */
#include "kq/ir/stabilizer/stabilizer_sampler.h"

#include <gtest/gtest.h>

#include "kq/ir/base/rng.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/stabilizer/stabilizer_tableau.h"

namespace kq {
namespace {

StabilizerTableau build(std::size_t n, std::vector<TableauGate> gates) {
  auto t = StabilizerTableau::from_gate_list(n, gates);
  EXPECT_TRUE(t) << t.error().message;
  return std::move(*t);
}

ShotHistogram sample(const StabilizerTableau& t, std::uint64_t shots, std::uint64_t seed) {
  auto h = t.sample(shots, seed);
  if (!h) {
    ADD_FAILURE() << h.error().message;
    return {};
  }
  return std::move(*h);
}

TEST(MeasurementPass, RecordsOfSmallStates) {
  const auto fresh = stabilizer::measure_all(StabilizerTableau(3));
  EXPECT_EQ(fresh.random_count, 0u);
  for (const auto& r : fresh.records) EXPECT_TRUE(!r.random && r.fixed == 0 && r.mask_words == 0);

  const auto bell = stabilizer::measure_all(build(2, {{"H", {0}}, {"CX", {0, 1}}}));
  ASSERT_EQ(bell.records.size(), 2u);
  EXPECT_TRUE(bell.records[0].random);
  EXPECT_EQ(bell.records[0].outcome_index, 0u);
  EXPECT_FALSE(bell.records[1].random);
  EXPECT_EQ(bell.records[1].fixed, 0);
  ASSERT_EQ(bell.records[1].mask_words, 1u);
  // Qubit 1 of the Bell state is fixed 0 XOR outcome bit 0, so its mask is the single bit 1 and it
  // always repeats qubit 0.
  EXPECT_EQ(bell.mask(1)[0], 1u);
}

TEST(StabilizerSampler, KeysPrintQubitZeroFirst) {
  struct Case {
    std::size_t n;
    std::vector<TableauGate> gates;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {3, {}, {"000"}},
      {3, {{"X", {0}}}, {"100"}},
      {2, {{"H", {0}}, {"CX", {0, 1}}}, {"00", "11"}},
      {3, {{"H", {0}}, {"CX", {0, 1}}, {"CX", {1, 2}}, {"X", {2}}}, {"001", "110"}},
      {0, {}, {""}},
  };
  for (const auto& c : cases) {
    const auto h = sample(build(c.n, c.gates), 400, 9);
    std::uint64_t total = 0;
    for (const auto& [key, count] : h) total += count;
    EXPECT_EQ(total, 400u);
    EXPECT_EQ(h.size(), c.keys.size());
    for (const auto& key : c.keys) EXPECT_TRUE(h.contains(key)) << key;
  }
}

TEST(StabilizerSampler, ShotsAreIndependentOfTheSplitAndOfEachOther) {
  // GHZ on 70 qubits mixed with random single-qubit outcomes: several mask words.
  std::vector<TableauGate> gates = {{"H", {0}}};
  for (std::uint64_t q = 1; q < 70; ++q) gates.push_back({"CX", {q - 1, q}});
  for (std::uint64_t q = 70; q < 140; q += 3) gates.push_back({"H", {q}});
  gates.push_back({"CX", {139, 0}});
  gates.push_back({"SX", {75}});
  gates.push_back({"CY", {72, 140}});
  const auto t = build(141, gates);
  const std::uint64_t seed = ~std::uint64_t{0} - 20;  // shot seeds wrap past 2^64 - 1
  ShotHistogram one, many;
  {
    test::ScopedWorkers w(1);
    one = sample(t, 3000, seed);
  }
  {
    test::ScopedWorkers w(5);
    many = sample(t, 3000, seed);
  }
  EXPECT_EQ(one, many);
  ShotHistogram singles;
  // Shot s of the 50-shot call is seeded with seed + s, like the one-shot call with that seed, so
  // summing those one-shot calls must give the same histogram.
  for (std::uint64_t s = 0; s < 50; ++s) {
    for (const auto& [key, count] : sample(t, 1, seed + s)) singles[key] += count;
  }
  EXPECT_EQ(sample(t, 50, seed), singles);
  // Many distinct keys show that the outcomes really vary, so the equalities above test something.
  EXPECT_GT(one.size(), 100u);
}

TEST(StabilizerSampler, ZeroShotsDrawNothing) {
  const auto t = build(1, {{"H", {0}}});
  ChaCha12Rng before = thread_rng();
  const auto h = t.sample(0, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->empty());
  // A copy taken before the call and the live generator must produce the same next value, so zero
  // shots took no draw.
  EXPECT_EQ(thread_rng().next_u64(), before.next_u64());
  // An unseeded call takes its base from the thread's generator.
  ChaCha12Rng mirror = thread_rng();
  const auto unseeded = t.sample(64, std::nullopt);
  ASSERT_TRUE(unseeded);
  // The mirror's next draw is the base the unseeded call took, so a seeded call with it must
  // match.
  EXPECT_EQ(*unseeded, sample(t, 64, mirror.next_u64()));
}

}  // namespace
}  // namespace kq
