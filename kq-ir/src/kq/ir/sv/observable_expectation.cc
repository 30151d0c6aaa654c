#include "kq/ir/sv/observable_expectation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/sv/pauli_expectation.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

// Indices are walked in blocks of up to 2^kBlockBits; the sign of an index is the sign of
// its block times a table entry for its low bits.
constexpr unsigned kBlockBits = 8;
constexpr std::uint64_t kChunks = 64;
constexpr unsigned kChunkedFrom = 16;

// P|k> = phase(k) |k ^ flip>, phase(k) = (-i)^ny (-1)^parity(k & sign); `half` is the top
// flip bit (0 without flips): only indices with that bit clear start a pair.
struct Masks {
  std::uint64_t flip = 0, sign = 0, half = 0;
  unsigned ny = 0;
};

Masks masks_of(std::span<const std::uint8_t> codes, unsigned n) {
  Masks m;
  for (std::size_t j = 0; j < codes.size() && j < n; ++j) {
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (codes[j] == kPauliX) m.flip |= bit;
    else if (codes[j] == kPauliY) m.flip |= bit, m.sign |= bit, ++m.ny;
    else if (codes[j] == kPauliZ) m.sign |= bit;
  }
  if (m.flip) m.half = std::bit_floor(m.flip);
  return m;
}

// Sum over [begin, end) of sign(k) w(k), where w(k) = |a_k|^2 without flips and else the
// real (ny even) or imaginary (ny odd) part of conj(a_k) a_{k ^ flip}, counted only for k
// with the `half` bit clear. `lo_sign` holds the signs of the low block bits (0 where
// the `half` bit lies in the block and is set).
double chunk_sum(const cd* a, std::uint64_t begin, std::uint64_t end, const Masks& m, unsigned block_bits,
                 const std::vector<double>& lo_sign) {
  const std::uint64_t block = std::uint64_t{1} << block_bits;
  double total = 0.0;
  for (std::uint64_t base = begin; base < end; base += block) {
    if (m.half >= block && (base & m.half)) continue;  // the partner block starts these pairs
    const double block_sign = std::popcount(base & m.sign) & 1 ? -1.0 : 1.0;
    double s = 0.0;
    if (m.flip == 0) {
      for (std::uint64_t j = 0; j < block; ++j) {
        const cd x = a[base + j];
        s += lo_sign[j] * (x.real() * x.real() + x.imag() * x.imag());
      }
    } else if (m.ny % 2 == 0) {
      for (std::uint64_t j = 0; j < block; ++j) {
        const cd x = a[base + j], y = a[(base + j) ^ m.flip];
        s += lo_sign[j] * (x.real() * y.real() + x.imag() * y.imag());
      }
    } else {
      for (std::uint64_t j = 0; j < block; ++j) {
        const cd x = a[base + j], y = a[(base + j) ^ m.flip];
        s += lo_sign[j] * (x.real() * y.imag() - x.imag() * y.real());
      }
    }
    total += block_sign * s;
  }
  return total;
}

}  // namespace

double pauli_string_value(std::span<const cd> amps, std::span<const std::uint8_t> codes) {
  const std::uint64_t dim = amps.size();
  KQ_CHECK(std::has_single_bit(dim), "state of {} amplitudes is not a power of two", dim);
  const auto n = static_cast<unsigned>(std::countr_zero(dim));
  KQ_CHECK(first_flip_beyond(codes, n) < 0, "Pauli string flips a qubit beyond the {}-qubit state", n);
  const Masks m = masks_of(codes, n);
  const unsigned block_bits = std::min(n, kBlockBits);
  std::vector<double> lo_sign(std::uint64_t{1} << block_bits);
  for (std::uint64_t j = 0; j < lo_sign.size(); ++j) {
    lo_sign[j] = (m.half && (j & m.half)) ? 0.0 : (std::popcount(j & m.sign) & 1 ? -1.0 : 1.0);
  }
  const std::uint64_t chunks = n >= kChunkedFrom ? kChunks : 1;
  const std::uint64_t piece = dim / chunks;
  std::array<double, kChunks> partial{};
  pool::parallel_for(
      0, chunks,
      [&](std::uint64_t c) { partial[c] = chunk_sum(amps.data(), c * piece, (c + 1) * piece, m, block_bits, lo_sign); },
      chunks > 1);
  double sum = 0.0;
  for (std::uint64_t c = 0; c < chunks; ++c) sum += partial[c];
  if (m.flip == 0) return sum;
  // Each pair (k, k ^ flip) holds a term and its conjugate: 2 Re((-i)^ny conj(a_k) a_m).
  // Re((-i)^ny z) is Re z, Im z, -Re z, -Im z for ny = 0, 1, 2, 3 (mod 4).
  const double g = (m.ny % 4 == 2 || m.ny % 4 == 3) ? -2.0 : 2.0;
  return g * sum;
}

std::expected<double, Error> observable_expectation(std::span<const cd> amps, std::span<const PauliTerm> terms) {
  double result = 0.0;
  InterruptPoll poll;
  for (const PauliTerm& t : terms) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    const double b = pauli_string_value(amps, t.paulis);
    result += t.coef_re * b;  // Re(c b) with Im b = 0
  }
  return result;
}

}  // namespace kq::sv
