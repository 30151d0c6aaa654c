#include "kq/ir/sv/pauli_expectation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

const char* flip_name(std::uint8_t code) { return code == PauliTerm::kX ? "X" : "Y"; }

}  // namespace

// --- The batch's order ------------------------------------------------------------------

double string_value_for_batch(std::span<const cd> amps, std::span<const std::uint8_t> codes) {
  const std::uint64_t dim = amps.size();
  KQ_CHECK(std::has_single_bit(dim), "state of {} amplitudes is not a power of two", dim);
  const auto n = static_cast<std::uint64_t>(std::countr_zero(dim));
  const std::int64_t beyond = first_flip_beyond(codes, n);
  KQ_CHECK(beyond < 0, "Pauli {} at position {} acts on no qubit of a {}-qubit state",
           flip_name(codes[static_cast<std::size_t>(std::max<std::int64_t>(beyond, 0))]), beyond, n);
  // Positions from n upwards are I here.
  const PauliMasks m = pauli_masks(codes, n);
  const unsigned quarter_turns = m.n_y % 4;
  double sum = 0.0;
  for (std::uint64_t k = 0; k < dim; ++k) {
    const cd a = amps[k];
    // z = c_k a, exact: a swap of parts and sign changes only.
    double re = a.real(), im = a.imag();
    for (unsigned t = 0; t < quarter_turns; ++t) std::swap(re, im), re = -re;  // times i
    if (std::popcount(k & m.sign) & 1) re = -re, im = -im;
    const cd b = amps[k ^ m.flip];
    const double term = re * b.real() + im * b.imag();
    sum += term;
  }
  return sum;
}

std::expected<std::vector<double>, Error> pauli_expectation_batch(const QuantumDAG& circuit,
                                                                    std::vector<std::vector<std::uint8_t>> strings) {
  const std::uint64_t n = circuit.n_qubits();
  for (std::size_t s = 0; s < strings.size(); ++s) {
    const std::int64_t l = first_flip_beyond(strings[s], n);
    if (l >= 0) {
      return std::unexpected(Error{ErrorKind::Value,
                                   fmt::format("Pauli string {} has {} at position {}, but the circuit has only {} qubits",
                                               s, flip_name(strings[s][static_cast<std::size_t>(l)]), l, n)});
    }
  }
  auto state = simulate_statevector(circuit);
  if (!state) return std::unexpected(std::move(state.error()));
  std::vector<double> values;
  values.reserve(strings.size());
  for (const auto& codes : strings) values.push_back(string_value_for_batch(*state, codes));
  return values;
}

// --- The State handle's order -------------------------------------------------------------

namespace {

// Indices are walked in blocks of up to 2^kBlockBits; the sign of an index is the sign of
// its block times a table entry for its low bits.
constexpr unsigned kBlockBits = 8;
constexpr std::uint64_t kChunks = 64;
constexpr unsigned kChunkedFrom = 16;

// `half` is the top flip bit (0 without flips): only indices with that bit clear start a
// pair.
struct PairMasks {
  PauliMasks m;
  std::uint64_t half = 0;
};

// Sum over [begin, end) of sign(k) w(k), where w(k) = |a_k|^2 without flips and else the
// real (n_y even) or imaginary (n_y odd) part of conj(a_k) a_{k ^ flip}, counted only for k
// with the `half` bit clear. `lo_sign` holds the signs of the low block bits (0 where
// the `half` bit lies in the block and is set).
double chunk_sum(const cd* a, std::uint64_t begin, std::uint64_t end, const PairMasks& p, unsigned block_bits,
                 const std::vector<double>& lo_sign) {
  const PauliMasks& m = p.m;
  const std::uint64_t block = std::uint64_t{1} << block_bits;
  double total = 0.0;
  for (std::uint64_t base = begin; base < end; base += block) {
    if (p.half >= block && (base & p.half)) continue;  // the partner block starts these pairs
    const double block_sign = std::popcount(base & m.sign) & 1 ? -1.0 : 1.0;
    double s = 0.0;
    if (m.flip == 0) {
      for (std::uint64_t j = 0; j < block; ++j) {
        const cd x = a[base + j];
        s += lo_sign[j] * (x.real() * x.real() + x.imag() * x.imag());
      }
    } else if (m.n_y % 2 == 0) {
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

double string_value_for_state(std::span<const cd> amps, std::span<const std::uint8_t> codes) {
  const std::uint64_t dim = amps.size();
  KQ_CHECK(std::has_single_bit(dim), "state of {} amplitudes is not a power of two", dim);
  const auto n = static_cast<unsigned>(std::countr_zero(dim));
  KQ_CHECK(first_flip_beyond(codes, n) < 0, "Pauli string flips a qubit beyond the {}-qubit state", n);
  PairMasks p{pauli_masks(codes, n)};
  if (p.m.flip) p.half = std::bit_floor(p.m.flip);
  const unsigned block_bits = std::min(n, kBlockBits);
  std::vector<double> lo_sign(std::uint64_t{1} << block_bits);
  for (std::uint64_t j = 0; j < lo_sign.size(); ++j) {
    lo_sign[j] = (p.half && (j & p.half)) ? 0.0 : (std::popcount(j & p.m.sign) & 1 ? -1.0 : 1.0);
  }
  // A fixed split, not a load balance: the chunk sums are added in order, so it fixes the result.
  const std::uint64_t chunks = n >= kChunkedFrom ? kChunks : 1;
  const std::uint64_t piece = dim / chunks;
  std::array<double, kChunks> partial{};
  pool::parallel_for(
      0, chunks,
      [&](std::uint64_t c) { partial[c] = chunk_sum(amps.data(), c * piece, (c + 1) * piece, p, block_bits, lo_sign); },
      chunks > 1);
  double sum = 0.0;
  for (std::uint64_t c = 0; c < chunks; ++c) sum += partial[c];
  if (p.m.flip == 0) return sum;
  // Each pair (k, k ^ flip) holds a term and its conjugate: 2 Re((-i)^n_y conj(a_k) a_m).
  // Re((-i)^n_y z) is Re z, Im z, -Re z, -Im z for n_y = 0, 1, 2, 3 (mod 4).
  const double g = (p.m.n_y % 4 == 2 || p.m.n_y % 4 == 3) ? -2.0 : 2.0;
  return g * sum;
}

std::expected<double, Error> observable_expectation(std::span<const cd> amps, std::span<const PauliTerm> terms) {
  double result = 0.0;
  InterruptPoll poll;
  for (const PauliTerm& t : terms) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    const double b = string_value_for_state(amps, t.paulis);
    result += t.coef_re * b;  // Re(c b) with Im b = 0
  }
  return result;
}

// --- hamiltonian_expval()'s order ---------------------------------------------------------

namespace {

constexpr std::uint64_t kPollStride = 4096;

// j ^ flip stays below n for every j < n exactly when n is a multiple of
// 2^(highest flipped bit + 1): flipping bits up to h keeps j inside its aligned block
// of that size, and a partial last block always has some j that leaves it.
bool flips_stay_inside(std::uint64_t flip, std::uint64_t n) {
  if (flip == 0 || n == 0) return true;
  const int h = 63 - std::countl_zero(flip);
  if (h == 63) return false;  // no n below 2^64 is a multiple of 2^64
  return n % (std::uint64_t{2} << h) == 0;
}

}  // namespace

std::expected<double, Error> hamiltonian_expval(std::span<const cd> sv, std::span<const PauliTerm> terms) {
  const std::uint64_t n = sv.size();
  // Every term is checked before anything is read; a Z from position 64 on never sees a
  // set bit.
  for (std::size_t t = 0; t < terms.size() && n > 0; ++t) {
    const std::int64_t far_flip = first_flip_beyond(terms[t].paulis, 64);
    if (far_flip >= 0) {
      return failf(ErrorKind::Value, "hamiltonian_expval(): term {} flips qubit {}, outside a statevector of length {}",
                   t, far_flip, n);
    }
    const std::uint64_t flip = pauli_masks(terms[t], 64).flip;
    if (!flips_stay_inside(flip, n)) {
      return failf(ErrorKind::Value, "hamiltonian_expval(): term {} flips qubit {}, outside a statevector of length {}",
                   t, 63 - std::countl_zero(flip), n);
    }
  }
  double total = 0.0;
  // A term may read a long vector: polled every few thousand indices, in the same order.
  InterruptPoll poll;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const PauliMasks m = pauli_masks(terms[t], 64);
    double c_re = 0.0, c_im = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j % kPollStride == 0 && poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
      // z = <j|P|j ^ flip> = i^k: -i per Y on a 0 bit, +i per Y on a 1 bit, -1 per Z on a 1
      // bit, so k = 3 n_y + 2 popcount(j & sign) (mod 4).
      const unsigned k = 3 * m.n_y + 2 * static_cast<unsigned>(std::popcount(m.sign & j));
      const cd a = sv[j];
      double w_re, w_im;  // w = z * conj(psi_j), exact
      switch (k & 3) {
        case 0: w_re = a.real(); w_im = -a.imag(); break;
        case 1: w_re = a.imag(); w_im = a.real(); break;
        case 2: w_re = -a.real(); w_im = a.imag(); break;
        default: w_re = -a.imag(); w_im = -a.real(); break;
      }
      const cd b = sv[j ^ m.flip];
      c_re = c_re + (w_re * b.real() - w_im * b.imag());
      c_im = c_im + (w_re * b.imag() + w_im * b.real());
    }
    total = total + (terms[t].coef_re * c_re - terms[t].coef_im * c_im);
  }
  return total;
}

}  // namespace kq::sv
