#pragma once
// The square of an observable as a sum of Pauli strings, for variances.
#include <cstdint>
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

/// An upper bound on the bytes `square_observable` holds at its peak, the map of sums and
/// the output side by side. Its strings number at most u^2 for u distinct terms (codes
/// above 3 read as 0), and at most, for each term length L, the product over positions
/// below L of 1, 2 or 4 (no Pauli, one kind or several kinds at that position in any term);
/// each string counts with its map node, its key's own block when the key is too long to
/// sit in the node, and its output term with its codes, at glibc's malloc chunk sizes.
/// Saturates at UINT64_MAX.
std::uint64_t square_observable_bytes(std::span<const PauliTerm> observable);

}  // namespace kq
