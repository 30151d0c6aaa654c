#pragma once
// The seeded random generator of the core: ChaCha with 12 rounds used as a keystream of
// 32-bit words. A 64-bit seed is expanded to the 256-bit key by eight PCG32 steps, the
// 64-bit block counter starts at 0 and the stream number is 0, so one seed gives the same
// draws everywhere (sampling, twirling, routing). Unseeded work uses `thread_rng`.
#include <array>
#include <cstdint>
#include <span>

namespace kq {

namespace chacha {

/// Four lanes of 32-bit words (one SSE2 register, part of every x86-64).
typedef std::uint32_t U32x4 __attribute__((vector_size(16)));

/// Four consecutive ChaCha blocks of `Rounds` rounds (alternating column and diagonal
/// rounds, then the input added): block l runs `input` with the 64-bit counter in words 12
/// (low) and 13 (high) advanced by l, and is written to out[16 l] to out[16 l + 15]. The
/// four blocks run side by side, one vector lane each.
template <int Rounds>
void blocks4(const std::array<std::uint32_t, 16>& input, std::uint32_t* out) {
  static_assert(Rounds > 0 && Rounds % 2 == 0);
  std::array<U32x4, 16> in;
  for (int i = 0; i < 16; ++i) in[i] = U32x4{} + input[i];
  const std::uint64_t counter = input[12] | (std::uint64_t{input[13]} << 32);
  for (unsigned l = 0; l < 4; ++l) {
    in[12][l] = static_cast<std::uint32_t>(counter + l);
    in[13][l] = static_cast<std::uint32_t>((counter + l) >> 32);
  }
  std::array<U32x4, 16> x = in;
  const auto rotl = [](U32x4 v, int n) { return (v << n) | (v >> (32 - n)); };
  const auto quarter = [&](int a, int b, int c, int d) {
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 7);
  };
  for (int r = 0; r < Rounds; r += 2) {
    quarter(0, 4, 8, 12), quarter(1, 5, 9, 13), quarter(2, 6, 10, 14), quarter(3, 7, 11, 15);
    quarter(0, 5, 10, 15), quarter(1, 6, 11, 12), quarter(2, 7, 8, 13), quarter(3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) {
    const U32x4 sum = x[i] + in[i];
    for (unsigned l = 0; l < 4; ++l) out[16 * l + i] = sum[l];
  }
}

}  // namespace chacha

/// ChaCha12 random generator. Output words are the keystream words in order: block b
/// (counter b, stream 0) gives words 16b to 16b + 15. Cheap to copy; not thread-safe.
class ChaCha12Rng {
 public:
  /// Keyed by eight PCG32 outputs of `seed` (state = seed; per word state = state *
  /// 6364136223846793005 + 11634580027462260723, word = ((state ^ (state >> 18)) >> 27)
  /// rotated right by state >> 59), key word i = output i.
  explicit ChaCha12Rng(std::uint64_t seed);

  /// A generator with the given 256-bit key (little-endian words), counter 0, stream 0.
  static ChaCha12Rng from_key(const std::array<std::uint32_t, 8>& key);

  /// A generator keyed with 32 bytes of operating-system entropy (read as little-endian
  /// words), for unseeded use.
  static ChaCha12Rng from_os_entropy();

  /// The next keystream word.
  std::uint32_t next_u32() {
    if (index_ == kBufferWords) refill();
    return buffer_[index_++];
  }

  /// Two consecutive words, the first as the low half.
  std::uint64_t next_u64() {
    const std::uint64_t lo = next_u32();
    const std::uint64_t hi = next_u32();
    return lo | (hi << 32);
  }

  /// Uniform double in [0, 1): the top 53 bits of `next_u64` times 2^-53.
  double next_f64() { return static_cast<double>(next_u64() >> 11) * 0x1p-53; }

  /// Uniform integer in [0, m) by widening multiplication with rejection: a draw v is
  /// accepted when the low half of the 128-bit product v * m is at most (m shifted left
  /// until its top bit is set) - 1, and the result is the high half; otherwise draw again.
  /// Precondition: m > 0.
  std::uint64_t below(std::uint64_t m);

  /// Fills `out` with keystream bytes: whole words in order, little-endian; the unused
  /// bytes of a final partial word are dropped.
  void fill_bytes(std::span<std::uint8_t> out);

 private:
  static constexpr unsigned kBufferWords = 64;  // the four blocks of chacha::blocks4
  ChaCha12Rng() = default;
  void refill();

  std::array<std::uint32_t, 8> key_{};
  std::uint64_t next_block_ = 0;
  std::array<std::uint32_t, kBufferWords> buffer_{};
  unsigned index_ = kBufferWords;
};

/// Fills `out` with operating-system entropy (getrandom). Stops the call if the system
/// cannot provide it.
void os_random_bytes(std::span<std::uint8_t> out);

/// 64 bits of operating-system entropy.
std::uint64_t os_random_u64();

/// The calling thread's generator, keyed from operating-system entropy on first use and
/// released at thread exit. Only the owning thread may use the reference.
ChaCha12Rng& thread_rng();

}  // namespace kq
