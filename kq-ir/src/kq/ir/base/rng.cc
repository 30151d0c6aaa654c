/*
 * Implements a ChaCha-based random generator whose 256-bit key comes from a 64-bit seed, a given
 * key, or operating-system entropy. Output comes from a buffer that refill fills from key_ and a
 * 64-bit block counter. Words are drawn from that buffer, bounded integers come from a
 * multiply-and-reject loop, and bytes come from words. Each thread gets its own generator, keyed
 * from getrandom on first use.
 */
#include "kq/ir/base/rng.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865u, 0x3320646eu, 0x79622d32u,
                                                 0x6b206574u};  // "expand 32-byte k"

// Each key word advances a 64-bit state by a multiply and add. It then xors the state with its own
// top bits and rotates the result by the state's top five bits.
std::array<std::uint32_t, 8> pcg32_key(std::uint64_t state) {
  std::array<std::uint32_t, 8> key{};
  for (auto& word : key) {
    state = state * 6364136223846793005ull + 11634580027462260723ull;
    const auto xorshifted = static_cast<std::uint32_t>((state ^ (state >> 18)) >> 27);
    word = std::rotr(xorshifted, static_cast<int>(state >> 59));
  }
  return key;
}

}  // namespace

ChaCha12Rng::ChaCha12Rng(std::uint64_t seed) : key_(pcg32_key(seed)) {}

ChaCha12Rng ChaCha12Rng::from_key(const std::array<std::uint32_t, 8>& key) {
  ChaCha12Rng rng;
  rng.key_ = key;
  return rng;
}

// Input words are laid out as constants 0 to 3, key 4 to 11, block counter 12 to 13, while words
// 14 and 15 stay zero. The counter advances by 4 per refill, so refills start at blocks 0, 4, 8
// and so on.
void ChaCha12Rng::refill() {
  std::array<std::uint32_t, 16> input{};
  std::copy(kSigma.begin(), kSigma.end(), input.begin());
  std::copy(key_.begin(), key_.end(), input.begin() + 4);
  input[12] = static_cast<std::uint32_t>(next_block_);
  input[13] = static_cast<std::uint32_t>(next_block_ >> 32);
  chacha::blocks4<12>(input, buffer_.data());
  next_block_ += 4;
  index_ = 0;
}

std::uint64_t ChaCha12Rng::below(std::uint64_t m) {
  KQ_CHECK(m > 0, "random integer below 0 requested");
  // zone is m shifted up to the top bit, minus 1. For m = 3 that is 3 * 2^62 - 1, so about three
  // quarters of draws are accepted.
  const std::uint64_t zone = (m << std::countl_zero(m)) - 1;
  for (;;) {
    const u128 product = static_cast<u128>(next_u64()) * m;
    // The result is the high half of draw times m, which is always below m. A draw is retried
    // while the low half lies past zone.
    if (static_cast<std::uint64_t>(product) <= zone) return static_cast<std::uint64_t>(product >> 64);
  }
}

void ChaCha12Rng::fill_bytes(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint32_t word = next_u32();
    // Bytes are taken low byte first. A request that is not a multiple of four discards the unused
    // high bytes of the last word; a 6-byte request drops two bytes.
    for (int k = 0; k < 4 && i < out.size(); ++k, ++i) {
      out[i] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  }
}

void os_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped. An
    // interrupted call is retried, and any other error stops the program.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      stopf("operating-system entropy unavailable: {}", std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
}

std::uint64_t os_random_u64() {
  std::array<std::uint8_t, 8> bytes{};
  os_random_bytes(bytes);
  std::uint64_t v = 0;
  // The eight bytes are assembled little-endian.
  for (int k = 7; k >= 0; --k) v = (v << 8) | bytes[k];
  return v;
}

ChaCha12Rng ChaCha12Rng::from_os_entropy() {
  std::array<std::uint8_t, 32> bytes{};
  os_random_bytes(bytes);
  std::array<std::uint32_t, 8> key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Each 4-byte group becomes one key word, little-endian.
    for (int k = 3; k >= 0; --k) key[i] = (key[i] << 8) | bytes[4 * i + k];
  }
  return from_key(key);
}

ChaCha12Rng& thread_rng() {
  // Keyed from entropy once per thread, on that thread's first call.
  thread_local ChaCha12Rng rng = ChaCha12Rng::from_os_entropy();
  return rng;
}

}  // namespace kq
