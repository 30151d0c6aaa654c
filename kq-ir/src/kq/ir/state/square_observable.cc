#include "kq/ir/state/square_observable.h"

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kq/ir/base/interrupt.h"

namespace kq {
namespace {

using cd = std::complex<double>;

std::uint8_t as_pauli(std::uint8_t code) { return code <= 3 ? code : 0; }

// a * b for two codes: the product code and its phase (I X Y Z = 0 1 2 3).
struct Product {
  std::uint8_t code;
  cd phase;
};

Product multiply(std::uint8_t a, std::uint8_t b) {
  if (a == 0) return {b, 1.0};
  if (b == 0) return {a, 1.0};
  if (a == b) return {0, 1.0};
  const auto c = static_cast<std::uint8_t>(6 - a - b);
  const bool cyclic = (a == 1 && b == 2) || (a == 2 && b == 3) || (a == 3 && b == 1);
  return {c, cyclic ? cd(0.0, 1.0) : cd(0.0, -1.0)};
}

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kSaturated : out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// The block glibc's malloc takes for a request of `n` bytes: a size word, 16-byte steps,
// 32 bytes at least.
std::uint64_t malloc_chunk(std::uint64_t n) { return std::max<std::uint64_t>(32, (n + 8 + 15) / 16 * 16); }

// Bytes one distinct string of `len` codes holds: a map node (colour and three links, the
// key, the sum), the key's block once it outgrows the buffer inside the string, the output
// term and its codes.
std::uint64_t entry_bytes(std::uint64_t len) {
  std::uint64_t bytes = malloc_chunk(4 * sizeof(void*) + sizeof(std::string) + sizeof(cd));
  if (len > std::string().capacity()) bytes += malloc_chunk(len + 1);
  return bytes + sizeof(PauliTerm) + (len > 0 ? malloc_chunk(len) : 0);
}

}  // namespace

std::uint64_t square_observable_bytes(std::span<const PauliTerm> observable) {
  // The distinct strings (codes as the products read them) and the Paulis at each position.
  std::vector<std::string> strings;
  strings.reserve(observable.size());
  std::vector<std::uint8_t> paulis_at;  // bit c - 1 for Pauli c
  for (const PauliTerm& t : observable) {
    std::string codes(t.paulis.size(), '\0');
    if (paulis_at.size() < codes.size()) paulis_at.resize(codes.size(), 0);
    for (std::size_t q = 0; q < codes.size(); ++q) {
      const std::uint8_t c = as_pauli(t.paulis[q]);
      codes[q] = static_cast<char>(c);
      if (c != 0) paulis_at[q] |= static_cast<std::uint8_t>(1u << (c - 1));
    }
    strings.push_back(std::move(codes));
  }
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  if (strings.empty()) return 0;
  std::vector<std::size_t> lengths;
  for (const std::string& codes : strings) lengths.push_back(codes.size());
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  // A product is as long as its longer factor and holds at each position I or a product of
  // the Paulis found there: one choice where there is none, two where there is one, four
  // where there are more. And there are no more products than pairs of distinct strings.
  std::uint64_t by_positions = 0, choices = 1;
  std::size_t q = 0;
  for (const std::size_t len : lengths) {
    for (; q < len; ++q) {
      const int found = std::popcount(paulis_at[q]);
      choices = saturating_mul(choices, found == 0 ? 1 : found == 1 ? 2 : 4);
    }
    by_positions = saturating_add(by_positions, saturating_mul(choices, entry_bytes(len)));
  }
  const std::uint64_t u = strings.size();
  const std::uint64_t by_pairs = saturating_mul(saturating_mul(u, u), entry_bytes(lengths.back()));
  return std::min(by_positions, by_pairs);
}

std::expected<std::vector<PauliTerm>, Error> square_observable(std::span<const PauliTerm> observable) {
  std::map<std::string, cd> sums;  // keyed by the code bytes
  InterruptPoll poll(64);
  for (const PauliTerm& a : observable) {
    for (const PauliTerm& b : observable) {
      if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
      const std::size_t len = std::max(a.paulis.size(), b.paulis.size());
      std::string codes(len, '\0');
      cd phase = 1.0;
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t x = i < a.paulis.size() ? as_pauli(a.paulis[i]) : 0;
        const std::uint8_t y = i < b.paulis.size() ? as_pauli(b.paulis[i]) : 0;
        const Product p = multiply(x, y);
        codes[i] = static_cast<char>(p.code);
        phase *= p.phase;
      }
      sums[std::move(codes)] += cd(a.coef_re, a.coef_im) * cd(b.coef_re, b.coef_im) * phase;
    }
  }
  std::vector<PauliTerm> out;
  out.reserve(sums.size());
  for (const auto& [codes, c] : sums) {
    out.push_back(PauliTerm{std::vector<std::uint8_t>(codes.begin(), codes.end()), c.real(), c.imag()});
  }
  return out;
}

}  // namespace kq
