#pragma once
// The square of an observable as a sum of Pauli strings, for variances.
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"

namespace kq {

/// H^2 for H = sum of the terms: for every term a (outer) and b (inner, a included) the
/// product string, of length max(len a, len b), position by position by the Pauli product
/// table (left factor from a), with coef(a) coef(b) times the product of the positions'
/// phases added to the entry of that string. Codes other than 1, 2, 3 count as identity
/// (0) before multiplying, as every expectation treats them. Strings of different lengths
/// stay separate terms; entries that sum to 0 stay. The terms come in byte order of their
/// strings. Stops (Interrupted) when the host asks.
std::expected<std::vector<PauliTerm>, Error> square_observable(std::span<const PauliTerm> observable);

}  // namespace kq
