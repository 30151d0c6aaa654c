#include "kq/ir/state/square_observable.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <string>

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

}  // namespace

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
