/*
 * Checks the ChaCha12 generator against results computed apart from it. The four-lane block
 * function is checked against published 20-round vectors and a counter carry. The generator's
 * stream is checked against a published zero-key keystream and against a plain one-block-at-a-time
 * reference that has its own key expansion. The derived draws are rebuilt from raw words of a copy
 * of the same generator, and each such test ends by checking that both copies stand at the same
 * word. The last test covers the per-thread generator and operating-system entropy.
 */
#include "kq/ir/base/rng.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

using Words16 = std::array<std::uint32_t, 16>;
// Holds the full product v * m of the bounded-draw checks; __extension__ keeps pedantic builds
// from warning about the non-standard type.
__extension__ typedef unsigned __int128 u128;

// Published 20-round block vectors of the IETF ChaCha20 document (section 2.3.2 and
// appendix A.1), one per lane: lane l runs the counter advanced by l.
TEST(ChaChaBlocks, TwentyRoundPublishedVectorsInEveryLane) {
  // The four fixed ChaCha constant words; the other twelve words start at zero, so each input
  // below sets only its own key, counter and nonce words on top of this.
  const Words16 sigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  Words16 in_232 = sigma;
  for (int i = 0; i < 8; ++i) in_232[4 + i] = 0x03020100u + 0x04040404u * static_cast<std::uint32_t>(i);
  // blocks4 reads words 12 and 13 as one 64-bit counter; lane 0 adds nothing, so both words reach
  // the block as written here, and word 14 passes through untouched.
  in_232[12] = 1, in_232[13] = 0x09000000, in_232[14] = 0x4a000000;
  Words16 key_last_one = sigma;
  key_last_one[11] = 0x01000000;
  Words16 key_first_ff = sigma;
  key_first_ff[4] = 0x0000ff00;

  struct Case {
    const char* name;
    Words16 input;
    unsigned lane;
    Words16 out;
  };
  // The inputs with counter 0 use lane l to get the block with counter l, so lanes 1 and 2 stand
  // for counters 1 and 2.
  const Case cases[] = {
      {"2.3.2", in_232, 0,
       {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
        0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9, 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2}},
      {"A.1 #1", sigma, 0,
       {0xade0b876, 0x903df1a0, 0xe56a5d40, 0x28bd8653, 0xb819d2bd, 0x1aed8da0, 0xccef36a8, 0xc70d778b,
        0x7c5941da, 0x8d485751, 0x3fe02477, 0x374ad8b8, 0xf4b8436a, 0x1ca11815, 0x69b687c3, 0x8665eeb2}},
      {"A.1 #2", sigma, 1,
       {0xbee7079f, 0x7a385155, 0x7c97ba98, 0x0d082d73, 0xa0290fcb, 0x6965e348, 0x3e53c612, 0xed7aee32,
        0x7621b729, 0x434ee69c, 0xb03371d5, 0xd539d874, 0x281fed31, 0x45fb0a51, 0x1f0ae1ac, 0x6f4d794b}},
      {"A.1 #3", key_last_one, 1,
       {0x2452eb3a, 0x9249f8ec, 0x8d829d9b, 0xddd4ceb1, 0xe8252083, 0x60818b01, 0xf38422b8, 0x5aaa49c9,
        0xbb00ca8e, 0xda3ba7b4, 0xc4b592d1, 0xfdf2732f, 0x4436274e, 0x2561b3c8, 0xebdd4aa6, 0xa0136c00}},
      {"A.1 #4", key_first_ff, 2,
       {0xfb4dd572, 0x4bc42ef1, 0xdf922636, 0x327f1394, 0xa78dea8f, 0x5e269039, 0xa1bebbc1, 0xcaf09aae,
        0xa25ab213, 0x48a6b46c, 0x1b9d9bcb, 0x092c5be6, 0x546ca624, 0x1bec45d5, 0x87f47473, 0x96f0992e}},
  };
  // All 64 output words are written, so the case's lane is copied out of its 16-word slot.
  for (const auto& c : cases) {
    std::array<std::uint32_t, 64> out{};
    chacha::blocks4<20>(c.input, out.data());
    Words16 lane{};
    std::copy(out.begin() + 16 * c.lane, out.begin() + 16 * c.lane + 16, lane.begin());
    EXPECT_EQ(lane, c.out) << c.name;
  }
  // The counter carries from word 12 into word 13 between lanes.
  Words16 near_carry = sigma;
  near_carry[12] = 0xffffffffu;
  std::array<std::uint32_t, 64> carried{}, direct{};
  chacha::blocks4<12>(near_carry, carried.data());
  near_carry[12] = 0, near_carry[13] = 1;
  chacha::blocks4<12>(near_carry, direct.data());
  // With counter 0xffffffff, lane 1 reaches 2^32: word 12 becomes 0 and word 13 becomes 1, which
  // is the direct run's lane 0. Likewise carried lanes 2 and 3 match direct lanes 1 and 2, so 48
  // words are compared.
  EXPECT_TRUE(std::equal(carried.begin() + 16, carried.end(), direct.begin()));
}

// Published ChaCha12 keystream (256-bit all-zero key, all-zero IV), first 64 bytes.
TEST(ChaCha12Rng, ZeroKeyPublishedKeystream) {
  const std::uint8_t expected[64] = {
      0x9b, 0xf4, 0x9a, 0x6a, 0x07, 0x55, 0xf9, 0x53, 0x81, 0x1f, 0xce, 0x12, 0x5f, 0x26, 0x83, 0xd5,
      0x04, 0x29, 0xc3, 0xbb, 0x49, 0xe0, 0x74, 0x14, 0x7e, 0x00, 0x89, 0xa5, 0x2e, 0xae, 0x15, 0x5f,
      0x05, 0x64, 0xf8, 0x79, 0xd2, 0x7a, 0xe3, 0xc0, 0x2c, 0xe8, 0x28, 0x34, 0xac, 0xfa, 0x8c, 0x79,
      0x3a, 0x62, 0x9f, 0x2c, 0xa0, 0xde, 0x69, 0x19, 0x61, 0x0b, 0xe8, 0x2f, 0x41, 0x13, 0x26, 0xbe};
  // A fresh generator stands at counter 0, and 64 bytes use exactly the 16 words of its first
  // block.
  auto rng = ChaCha12Rng::from_key({});
  std::array<std::uint8_t, 64> got{};
  rng.fill_bytes(got);
  EXPECT_EQ(std::memcmp(got.data(), expected, 64), 0);
  // A separate fresh generator, so its first word is the first four expected bytes read
  // little-endian.
  EXPECT_EQ(ChaCha12Rng::from_key({}).next_u32(), 0x6a9af49bu);
}

// An independent, deliberately plain transcription: byte-serialised blocks, run-time round
// count, one block at a time.
struct ReferenceChaCha {
  ReferenceChaCha(const std::array<std::uint32_t, 8>& k, int r) : key(k), rounds(r) {}
  std::array<std::uint32_t, 8> key;
  int rounds;
  // Number of the next block to generate, raised after each block as in the generator's stream.
  std::uint64_t counter = 0;
  // The current block as 64 bytes; empty at first, so the first call generates block 0.
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;

  static void qr(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    const auto rot = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    a += b; d ^= a; d = rot(d, 16);
    c += d; b ^= c; b = rot(b, 12);
    a += b; d ^= a; d = rot(d, 8);
    c += d; b ^= c; b = rot(b, 7);
  }
  std::uint32_t next_word() {
    if (pos == bytes.size()) {
      std::uint32_t s[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
      for (int i = 0; i < 8; ++i) s[4 + i] = key[i];
      s[12] = static_cast<std::uint32_t>(counter & 0xffffffffu);
      s[13] = static_cast<std::uint32_t>(counter >> 32);
      // Words 14 and 15 are zero, matching the generator's stream 0.
      s[14] = s[15] = 0;
      std::uint32_t w[16];
      std::memcpy(w, s, sizeof w);
      // Each pass is one column round and one diagonal round, so an even round count is needed.
      for (int r = 0; r < rounds / 2; ++r) {
        qr(w[0], w[4], w[8], w[12]); qr(w[1], w[5], w[9], w[13]);
        qr(w[2], w[6], w[10], w[14]); qr(w[3], w[7], w[11], w[15]);
        qr(w[0], w[5], w[10], w[15]); qr(w[1], w[6], w[11], w[12]);
        qr(w[2], w[7], w[8], w[13]); qr(w[3], w[4], w[9], w[14]);
      }
      bytes.clear();
      for (int i = 0; i < 16; ++i) {
        const std::uint32_t v = w[i] + s[i];
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      }
      pos = 0;
      ++counter;
    }
    std::uint32_t v = 0;
    // Rebuilds the word little-endian from its bytes, byte 3 ending highest, so any byte-order
    // slip shows as a mismatch.
    for (int k = 3; k >= 0; --k) v = (v << 8) | bytes[pos + k];
    pos += 4;
    return v;
  }
};

// The key expansion written from the other formulation: word = low 32 bits of
// ((s >> 45) ^ (s >> 27)) rotated right by s >> 59, constants in hexadecimal.
std::array<std::uint32_t, 8> reference_key(std::uint64_t s) {
  std::array<std::uint32_t, 8> key{};
  for (auto& k : key) {
    s = s * 0x5851f42d4c957f2dull + 0xa17654e46fbe17f3ull;
    // (s >> 45) is (s >> 18) >> 27, so this equals the header's (s ^ (s >> 18)) >> 27 cut to 32
    // bits.
    const auto x = static_cast<std::uint32_t>((s >> 45) ^ (s >> 27));
    const unsigned r = static_cast<unsigned>(s >> 59);
    // r == 0 is kept apart because shifting a 32-bit value by 32 is undefined.
    k = r == 0 ? x : (x >> r) | (x << (32 - r));
  }
  return key;
}

TEST(ChaCha12Rng, StreamMatchesReferenceTranscription) {
  // 700 words span eleven 64-word buffers, so refills and block counters past the first four
  // blocks are compared.
  for (const std::uint64_t seed : {0ull, 1ull, 42ull, 0x5DEECE66Dull, ~0ull}) {
    SCOPED_TRACE(seed);
    ChaCha12Rng rng(seed);
    ReferenceChaCha ref(reference_key(seed), 12);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(rng.next_u32(), ref.next_word()) << "word " << i;
  }
  // A key with every byte distinct, through from_key.
  std::array<std::uint32_t, 8> key{};
  for (int i = 0; i < 8; ++i) key[i] = 0x03020100u + 0x04040404u * static_cast<std::uint32_t>(i);
  auto rng = ChaCha12Rng::from_key(key);
  ReferenceChaCha ref(key, 12);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(rng.next_u32(), ref.next_word()) << "word " << i;
}

TEST(ChaCha12Rng, WideDrawsAreBuiltFromConsecutiveWords) {
  ChaCha12Rng a(2024);
  // A copy continues from the same state, so both give the same words until they are used
  // differently.
  ChaCha12Rng words = a;
  // 63 single words put the next 64-bit draw across a refill boundary.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(a.next_u32(), words.next_u32());
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t lo = words.next_u32();
    const std::uint64_t hi = words.next_u32();
    const std::uint64_t v = lo | (hi << 32);
    // Even rounds check next_u64 and odd rounds check next_f64; both take two words, so the copies
    // stay aligned.
    if (i % 2 == 0) {
      ASSERT_EQ(a.next_u64(), v);
    } else {
      const double u = a.next_f64();
      // 9007199254740992 is 2^53, so this is the header's scaling written as a division.
      ASSERT_EQ(u, static_cast<double>(v >> 11) / 9007199254740992.0);
      ASSERT_GE(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
  }
  // fill_bytes: little-endian words, a partial word uses up the whole word.
  std::array<std::uint8_t, 7> bytes{};
  a.fill_bytes(bytes);
  const std::uint32_t w0 = words.next_u32(), w1 = words.next_u32();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bytes[k], static_cast<std::uint8_t>(w0 >> (8 * k)));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(bytes[4 + k], static_cast<std::uint8_t>(w1 >> (8 * k)));
  // A matching next word shows that fill_bytes took exactly two words for seven bytes.
  EXPECT_EQ(a.next_u32(), words.next_u32());
}

TEST(ChaCha12Rng, BelowFourteenFollowsTheTwirlRowDraw) {
  // The worked rule: product v * 14 = hi * 2^64 + lo; redraw while the three top bits of lo
  // are all set (lo >= 14 * 2^60); otherwise the row is hi.
  ChaCha12Rng rng(7);
  ChaCha12Rng raw = rng;
  // A draw is refused with probability 1/8, so 2000 accepted draws expect about 2000 / 7 ≈ 286
  // refusals; the bound of 100 leaves a wide margin.
  int rejections = 0;
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t row;
    for (;;) {
      const std::uint64_t v = raw.next_u64();
      const u128 p = static_cast<u128>(v) * 14u;
      // For m = 14 the shifted bound is 14 << 60 (binary 1110 then 60 zeros), so accepting lo <=
      // (14 << 60) - 1 is the same as refusing lo >= 14 << 60.
      if (static_cast<std::uint64_t>(p) >= (14ull << 60)) {
        ++rejections;
        continue;
      }
      row = static_cast<std::uint64_t>(p >> 64);
      break;
    }
    ASSERT_EQ(rng.below(14), row) << "draw " << i;
    ASSERT_LT(row, 14u);
  }
  EXPECT_GT(rejections, 100);  // about one draw in eight is refused
  // Matching next words show that below consumed exactly the refused and accepted draws.
  EXPECT_EQ(rng.next_u32(), raw.next_u32());
}

TEST(ChaCha12Rng, BelowGeneralBounds) {
  // The bounds include m = 1, a power of two, m just above 2^63 and the largest m; for the last
  // two the shifted bound is m itself.
  for (const std::uint64_t m : {1ull, 2ull, 3ull, 10ull, 1ull << 40, (1ull << 63) + 1, ~0ull}) {
    SCOPED_TRACE(m);
    std::uint64_t top = m;  // m shifted left until its top bit is set
    while ((top >> 63) == 0) top <<= 1;
    // Each bound seeds its own generator, and raw copies it, so the expected results are rebuilt
    // from the same words.
    ChaCha12Rng rng(m);
    ChaCha12Rng raw = rng;
    for (int i = 0; i < 300; ++i) {
      std::uint64_t expected;
      for (;;) {
        const u128 p = static_cast<u128>(raw.next_u64()) * m;
        // For m = 1 the bound is 2^63 - 1 and lo is v itself, so half of the draws are refused and
        // every result is 0.
        if (static_cast<std::uint64_t>(p) <= top - 1) {
          expected = static_cast<std::uint64_t>(p >> 64);
          break;
        }
      }
      const std::uint64_t got = rng.below(m);
      ASSERT_EQ(got, expected);
      ASSERT_LT(got, m);
    }
  }
  ChaCha12Rng rng(3);
  // A zero bound throws InternalFailure.
  EXPECT_THROW(rng.below(0), InternalFailure);

  std::array<int, 6> counts{};
  for (int i = 0; i < 60000; ++i) ++counts[rng.below(6)];
  // Each of the six counts expects 10000 with a standard deviation of about 91 (sqrt(60000 * 1/6 *
  // 5/6)), so 500 is roughly five and a half deviations.
  for (const int c : counts) EXPECT_NEAR(c, 10000, 500);
}

TEST(ChaCha12Rng, ThreadGeneratorsAreOwnedPerThreadAndUnseeded) {
  ChaCha12Rng& mine = thread_rng();
  // Repeated calls on one thread return the same generator.
  EXPECT_EQ(&mine, &thread_rng());
  std::uint64_t other_first = 0;
  const ChaCha12Rng* other_address = nullptr;
  std::thread t([&] {
    other_address = &thread_rng();
    other_first = thread_rng().next_u64();
  });
  t.join();
  // The other thread gets a generator of its own, not this thread's.
  EXPECT_NE(other_address, &mine);
  EXPECT_NE(mine.next_u64(), other_first);  // equal only with probability 2^-64
  EXPECT_NE(os_random_u64(), os_random_u64());
  // Two entropy-keyed generators differ in their first draw except with negligible probability.
  EXPECT_NE(ChaCha12Rng::from_os_entropy().next_u64(), ChaCha12Rng::from_os_entropy().next_u64());
}

}  // namespace
}  // namespace kq
