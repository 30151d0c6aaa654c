/*
 * Defines variance and mutual_info once for every back end by forwarding to free functions that
 * use only the virtual interface. shared_variance checks the observable against the qubit count,
 * refuses a squared observable whose byte bound does not fit, then combines two expectations.
 * shared_mutual_info validates the wires, then combines three reduced entropies taken from
 * partial_trace and entropy.
 */
#include "kq/ir/state/state_backend.h"

#include <algorithm>

#include <fmt/format.h>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/state/square_observable.h"
#include "kq/ir/state/state_checks.h"

namespace kq {
namespace {

// S of the reduced state of `wires`: partial trace, then its entropy.
std::expected<double, Error> reduced_entropy(const StateBackend& state, std::span<const std::uint64_t> wires) {
  // A failed partial trace passes its error on unchanged; the entropy's own result, value or
  // error, is returned as is.
  auto reduced = state.partial_trace(wires);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  return (*reduced)->entropy();
}

}  // namespace

std::expected<double, Error> StateBackend::variance(std::span<const PauliTerm> observable) const {
  return shared_variance(*this, observable);
}

std::expected<double, Error> StateBackend::mutual_info(std::span<const std::uint64_t> wires_a,
                                                       std::span<const std::uint64_t> wires_b) const {
  return shared_mutual_info(*this, wires_a, wires_b);
}

std::expected<double, Error> shared_variance(const StateBackend& state, std::span<const PauliTerm> observable) {
  if (auto ok = check_flips_inside("variance", observable, state.n_qubits()); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // The square can hold up to k^2 strings: refused before any work when its bound does not fit.
  if (auto ok = check_allocation(square_observable_bytes(observable),
                                 fmt::format("variance() squared observable of {} terms", observable.size()));
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // Worked case: for H = 2Z on a normalised |0>, e1 = 2 and the square is 4 I, so the result is 4
  // - 4 = 0.
  const auto e1 = state.expectation(observable);
  if (!e1) return e1;
  const auto sq = square_observable(observable);
  if (!sq) return std::unexpected(sq.error());
  const auto e2 = state.expectation(*sq);
  if (!e2) return e2;
  return *e2 - *e1 * *e1;
}

std::expected<double, Error> shared_mutual_info(const StateBackend& state, std::span<const std::uint64_t> wires_a,
                                                std::span<const std::uint64_t> wires_b) {
  const std::uint64_t n = state.n_qubits();
  // wires_a is checked in full before wires_b, so a bad index in wires_a is the one reported.
  for (const auto wires : {wires_a, wires_b}) {
    for (const std::uint64_t q : wires) {
      if (q >= n) return failf(ErrorKind::Method, "mutual_info() qubit {} out of range (n_qubits={})", q, n);
    }
  }
  // Only overlap between the two lists is refused here; a repeat inside one list passes this
  // check.
  for (const std::uint64_t q : wires_a) {
    if (std::find(wires_b.begin(), wires_b.end(), q) != wires_b.end()) {
      return fail(ErrorKind::Method, "mutual_info() wire sets must be disjoint");
    }
  }
  // The union first: it is the largest reduced state, so one that cannot fit is refused
  // before S(A) and S(B) are computed.
  std::vector<std::uint64_t> both(wires_a.begin(), wires_a.end());
  both.insert(both.end(), wires_b.begin(), wires_b.end());
  // Sorted and free of repeats, the union is an ascending keep list; the entropy does not depend
  // on the order of the kept qubits.
  std::sort(both.begin(), both.end());
  both.erase(std::unique(both.begin(), both.end()), both.end());
  const auto s_ab = reduced_entropy(state, both);
  if (!s_ab) return s_ab;
  const auto s_a = reduced_entropy(state, wires_a);
  if (!s_a) return s_a;
  const auto s_b = reduced_entropy(state, wires_b);
  if (!s_b) return s_b;
  // Worked case: a Bell pair split into {0} and {1} has S(AB) = 0 and S(A) = S(B), each a single
  // qubit's maximal entropy, so the result is twice that value.
  return (*s_a + *s_b) - *s_ab;
}

}  // namespace kq
