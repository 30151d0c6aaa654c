#include "kq/ir/dm/dm_groups.h"

#include <algorithm>

#include "kq/ir/base/failure.h"

namespace kq::simd {
namespace {

// Every qubit is checked before any group is formed, whatever the state size: a buffer
// with no groups at all must refuse a bad qubit just like a large one.
void check_qubit(const char* kernel, std::uint64_t q, unsigned n) {
  KQ_CHECK(q < n, "{}: qubit {} out of range for a density matrix of {} qubits", kernel, q, n);
}

}  // namespace

DmGroups DmGroups::one_qubit(const char* kernel, std::uint64_t len, std::uint64_t q) {
  DmGroups g;
  g.n = dm_qubit_count(len);
  check_qubit(kernel, q, g.n);
  const auto qb = static_cast<unsigned>(q);
  g.count = len / 4;
  g.n_positions = 2;
  g.positions = {qb, qb + g.n, 0, 0};
  g.ket = {0, std::uint64_t{1} << qb, 0, 0};
  g.bra = {0, std::uint64_t{1} << (qb + g.n), 0, 0};
  return g;
}

DmGroups DmGroups::two_qubit(const char* kernel, std::uint64_t len, std::uint64_t a, std::uint64_t b) {
  DmGroups g;
  g.n = dm_qubit_count(len);
  check_qubit(kernel, a, g.n);
  check_qubit(kernel, b, g.n);
  KQ_CHECK(a != b, "{}: the two qubits must differ (both are {})", kernel, a);
  const auto ab = static_cast<unsigned>(a);
  const auto bb = static_cast<unsigned>(b);
  const unsigned lo = std::min(ab, bb);
  const unsigned hi = std::max(ab, bb);
  g.count = len / 16;
  g.n_positions = 4;
  g.positions = {lo, hi, lo + g.n, hi + g.n};
  const std::uint64_t ka = std::uint64_t{1} << ab;
  const std::uint64_t kb = std::uint64_t{1} << bb;
  g.ket = {0, kb, ka, ka | kb};
  g.bra = {0, kb << g.n, ka << g.n, (ka | kb) << g.n};
  return g;
}

}  // namespace kq::simd
