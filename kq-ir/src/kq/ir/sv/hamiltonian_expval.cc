#include "kq/ir/sv/hamiltonian_expval.h"

#include <bit>
#include <cstdint>

#include <fmt/format.h>

#include "kq/ir/base/interrupt.h"

namespace kq::sv {
namespace {

constexpr std::uint64_t kPollStride = 4096;

struct TermMasks {
  std::uint64_t flip = 0;  // X or Y positions
  std::uint64_t y = 0;
  std::uint64_t z = 0;
  std::size_t far_flip = 0;  // first X/Y position from 64 on (0 if none)
};

TermMasks masks_of(const kq::PauliTerm& t) {
  TermMasks m;
  for (std::size_t q = 0; q < t.paulis.size(); ++q) {
    const std::uint8_t c = t.paulis[q];
    if (c != 1 && c != 2 && c != 3) continue;
    if (q >= 64) {
      if (c != 3 && m.far_flip == 0) m.far_flip = q;  // a Z there never sees a set bit
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << q;
    if (c == 1 || c == 2) m.flip |= bit;
    if (c == 2) m.y |= bit;
    if (c == 3) m.z |= bit;
  }
  return m;
}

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

std::expected<double, Error> hamiltonian_expval(std::span<const std::complex<double>> sv,
                                                      std::span<const kq::PauliTerm> terms) {
  const std::uint64_t n = sv.size();
  // Every term is checked before anything is read.
  for (std::size_t t = 0; t < terms.size() && n > 0; ++t) {
    const TermMasks m = masks_of(terms[t]);
    if (m.far_flip != 0) {
      return failf(ErrorKind::Value, "hamiltonian_expval(): term {} flips qubit {}, outside a statevector of length {}",
                   t, m.far_flip, n);
    }
    if (!flips_stay_inside(m.flip, n)) {
      return failf(ErrorKind::Value, "hamiltonian_expval(): term {} flips qubit {}, outside a statevector of length {}",
                   t, 63 - std::countl_zero(m.flip), n);
    }
  }
  double total = 0.0;
  // A term may read a long vector: polled every few thousand indices, in the same order.
  InterruptPoll poll;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const TermMasks m = masks_of(terms[t]);
    double c_re = 0.0, c_im = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j % kPollStride == 0 && poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
      // z = <j|P|j ^ flip> = i^k: -i per Y on a 0 bit, +i per Y on a 1 bit, -1 per Z on a 1 bit.
      const int k = 3 * std::popcount(m.y & ~j) + std::popcount(m.y & j) + 2 * std::popcount(m.z & j);
      const std::complex<double> a = sv[j];
      double w_re, w_im;  // w = z * conj(psi_j), exact
      switch (k & 3) {
        case 0: w_re = a.real(); w_im = -a.imag(); break;
        case 1: w_re = a.imag(); w_im = a.real(); break;
        case 2: w_re = -a.real(); w_im = a.imag(); break;
        default: w_re = -a.imag(); w_im = -a.real(); break;
      }
      const std::complex<double> b = sv[j ^ m.flip];
      c_re = c_re + (w_re * b.real() - w_im * b.imag());
      c_im = c_im + (w_re * b.imag() + w_im * b.real());
    }
    total = total + (terms[t].coef_re * c_re - terms[t].coef_im * c_im);
  }
  return total;
}

}  // namespace kq::sv
