#include "kq/router/coupling_map.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"

namespace kq::router {
namespace {

std::unexpected<Error> interrupted() { return fail(ErrorKind::Interrupted, "interrupted"); }

std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Refuses a map whose storage does not fit memory: the n x n hop matrix, both directions of
// every link, and the link list a builder hands over. Checked before anything is built, so
// that linear(10**6) fails at once.
std::expected<void, Error> check_memory(std::uint64_t n, std::uint64_t links) {
  const auto square = mul(n, n);
  const auto matrix = square ? mul(*square, 8) : std::nullopt;
  const auto link_bytes = mul(links, 32);
  std::uint64_t total = 0;
  if (!matrix || !link_bytes || __builtin_add_overflow(*matrix, *link_bytes, &total)) {
    return failf(ErrorKind::Memory, "coupling map of {} qubits needs more bytes than a 64-bit size can hold", n);
  }
  // n < 2^31 here, since 8 n^2 fits in 64 bits.
  return check_dense_allocation(static_cast<unsigned>(n), total, "coupling map");
}

}  // namespace

MapResult<CouplingMap> CouplingMap::from_edges(std::uint64_t n_qubits, std::span<const Link> links) {
  if (auto ok = check_memory(n_qubits, links.size()); !ok) return std::unexpected(std::move(ok.error()));
  for (const auto& [a, b] : links) {
    KQ_CHECK(a < n_qubits, "index out of bounds: the len is {} but the index is {}", n_qubits, a);
    KQ_CHECK(b < n_qubits, "index out of bounds: the len is {} but the index is {}", n_qubits, b);
    if (a == b) return failf(ErrorKind::Value, "self-link ({}, {}) in coupling map", a, b);
  }
  CouplingMap map;
  map.n_ = n_qubits;
  // Both directions of every link, bucketed by their first qubit; each qubit's list is then
  // sorted and its repeats dropped, so the lists come out ascending.
  InterruptPoll link_poll(1024), poll;
  std::vector<std::uint64_t>& offsets = map.offsets_;
  offsets.assign(n_qubits + 1, 0);
  for (const auto& [a, b] : links) {
    if (link_poll.stop()) return interrupted();
    ++offsets[a + 1];
    ++offsets[b + 1];
  }
  for (std::uint64_t q = 0; q < n_qubits; ++q) offsets[q + 1] += offsets[q];
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  map.neighbours_.resize(offsets[n_qubits]);
  for (const auto& [a, b] : links) {
    if (link_poll.stop()) return interrupted();
    map.neighbours_[fill[a]++] = b;
    map.neighbours_[fill[b]++] = a;
  }
  std::uint64_t* const list = map.neighbours_.data();
  std::uint64_t kept = 0;
  for (std::uint64_t q = 0, begin = 0; q < n_qubits; ++q) {
    if (poll.stop()) return interrupted();
    const std::uint64_t end = offsets[q + 1];
    std::sort(list + begin, list + end);
    const auto count = static_cast<std::uint64_t>(std::unique(list + begin, list + end) - (list + begin));
    offsets[q] = kept;
    if (kept != begin) std::copy(list + begin, list + begin + count, list + kept);  // kept < begin
    kept += count;
    begin = end;
  }
  offsets[n_qubits] = kept;
  map.neighbours_.resize(kept);

  // The hop matrix grows a row at a time (its room is reserved, so rows never move): a large
  // map's gigabytes are written between polls, never in one stretch before the first.
  map.hop_.reserve(n_qubits * n_qubits);
  if (n_qubits > 1 && kept == n_qubits * (n_qubits - 1)) {
    // Every qubit linked to every other: all distances 1, no search needed.
    for (std::uint64_t s = 0; s < n_qubits; ++s) {
      if (poll.stop()) return interrupted();
      map.hop_.resize(map.hop_.size() + n_qubits, 1);
      map.hop_[s * n_qubits + s] = 0;
    }
    map.max_distance_ = 1;
    return map;
  }
  // One breadth-first search per source, neighbours in ascending order.
  std::vector<std::uint64_t> queue(n_qubits);
  for (std::uint64_t s = 0; s < n_qubits; ++s) {
    if (poll.stop()) return interrupted();
    map.hop_.resize(map.hop_.size() + n_qubits, kUnreachable);
    std::uint64_t* row = map.hop_.data() + s * n_qubits;
    row[s] = 0;
    std::size_t head = 0, tail = 0;
    queue[tail++] = s;
    while (head < tail) {
      const std::uint64_t u = queue[head++];
      for (const std::uint64_t v : map.neighbours(u)) {
        if (row[v] != kUnreachable) continue;
        row[v] = row[u] + 1;
        map.max_distance_ = std::max(map.max_distance_, row[v]);
        queue[tail++] = v;
      }
    }
  }
  return map;
}

MapResult<CouplingMap> CouplingMap::linear(std::uint64_t n) {
  if (auto ok = check_memory(n, n); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Link> links;
  for (std::uint64_t i = 0; i + 1 < n; ++i) links.emplace_back(i, i + 1);
  return from_edges(n, links);
}

MapResult<CouplingMap> CouplingMap::grid(std::uint64_t rows, std::uint64_t cols) {
  const auto n = mul(rows, cols);
  if (!n) {
    return failf(ErrorKind::Overflow, "grid of {} rows and {} columns has more than 2^64 - 1 qubits", rows, cols);
  }
  if (auto ok = check_memory(*n, 2 * *n); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Link> links;
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      const std::uint64_t d = r * cols + c;
      if (c + 1 < cols) links.emplace_back(d, d + 1);
      if (r + 1 < rows) links.emplace_back(d, d + cols);
    }
  }
  return from_edges(*n, links);
}

MapResult<CouplingMap> CouplingMap::all_to_all(std::uint64_t n) {
  // n (n - 1) / 2 links; a larger n fails the matrix check anyway.
  const std::uint64_t links = n < (std::uint64_t{1} << 32) ? n * (n - 1) / 2 : 0;
  if (auto ok = check_memory(n, links); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Link> list;
  list.reserve(links);
  InterruptPoll poll;
  for (std::uint64_t j = 0; j < n; ++j) {
    if (poll.stop()) return interrupted();
    for (std::uint64_t k = j + 1; k < n; ++k) list.emplace_back(j, k);
  }
  return from_edges(n, list);
}

MapResult<CouplingMap> CouplingMap::heavy_hex(std::uint64_t n) {
  if (auto ok = check_memory(n, 2 * n); !ok) return std::unexpected(std::move(ok.error()));
  if (n == 0) return from_edges(0, {});
  const auto w = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::uint64_t rows = n / w + (n % w != 0);
  std::vector<Link> links;
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < w; ++c) {
      const std::uint64_t d = r * w + c;
      if (d >= n) continue;
      if (c + 1 < w && d + 1 < n) links.emplace_back(d, d + 1);
      if (r + 1 < rows && c % 2 == 0 && d + w < n) links.emplace_back(d, d + w);
    }
  }
  return from_edges(n, links);
}

CouplingMap CouplingMap::ionq_forte() { return *all_to_all(36); }

CouplingMap CouplingMap::ibm_eagle() { return *heavy_hex(127); }

bool CouplingMap::is_connected(std::uint64_t a, std::uint64_t b) const {
  if (a == b) return true;
  if (a >= n_ || b >= n_) return false;
  const auto adj = neighbours(a);
  return std::binary_search(adj.begin(), adj.end(), b);
}

std::uint64_t CouplingMap::distance(std::uint64_t a, std::uint64_t b) const {
  if (a == b) return 0;
  KQ_CHECK(a < n_, "index out of bounds: the len is {} but the index is {}", n_, a);
  KQ_CHECK(b < n_, "index out of bounds: the len is {} but the index is {}", n_, b);
  return hops(a, b);
}

std::vector<Link> CouplingMap::edges() const {
  std::vector<Link> out;
  out.reserve(n_edges());
  for (std::uint64_t k = 0; k < n_; ++k) {
    for (const std::uint64_t v : neighbours(k)) {
      if (k < v) out.emplace_back(k, v);
    }
  }
  return out;
}

}  // namespace kq::router
