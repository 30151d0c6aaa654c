/*
 * Builds the GF(2)-linear map of a CNOT run as columns by applying each CNOT to every column in
 * turn. invert_columns inverts such a map by Gauss-Jordan elimination on bit rows, and byte_tables
 * turns columns into per-byte lookup tables, so the image of an index costs one lookup per byte of
 * it.
 */
#include "kq/ir/plan/perm_map.h"

#include <utility>

#include "kq/ir/base/failure.h"

namespace kq::plan {

std::pair<std::vector<std::uint64_t>, std::vector<std::uint8_t>> cnot_run_columns(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> cnots, std::uint64_t n) {
  KQ_CHECK(n <= 64, "permutation on {} qubits", n);
  std::vector<std::uint64_t> columns(n);
  for (std::uint64_t l = 0; l < n; ++l) columns[l] = std::uint64_t{1} << l;
  std::vector<std::uint8_t> marks(n, 0);
  for (const auto& [c, t] : cnots) {
    KQ_CHECK(c < n && t < n, "CNOT ({}, {}) outside {} qubits", c, t, n);
    marks[c] = 1;
    marks[t] = 1;
    // A CNOT (c, t) flips bit t of any image whose bit c is set. Updating every column composes
    // the gates in run order: CNOT(0,1) on two qubits turns columns 1, 2 into 3, 2.
    for (auto& col : columns) {
      if ((col >> c) & 1) col ^= std::uint64_t{1} << t;
    }
  }
  return {std::move(columns), std::move(marks)};
}

std::vector<std::uint64_t> invert_columns(std::span<const std::uint64_t> columns) {
  const std::size_t n = columns.size();
  // Row j of R holds bit j of every column; V starts as the identity and receives the same
  // row operations, so it ends as the inverse (in rows).
  std::vector<std::uint64_t> r(n, 0), v(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    v[j] = std::uint64_t{1} << j;
    for (std::size_t l = 0; l < n; ++l) {
      if ((columns[l] >> j) & 1) r[j] |= std::uint64_t{1} << l;
    }
  }
  for (std::size_t x = 0; x < n; ++x) {
    // Looks for a pivot row at or below x with bit x set; the swap and elimination then clear bit
    // x from every other row.
    std::size_t m = x;
    while (m < n && ((r[m] >> x) & 1) == 0) ++m;
    KQ_CHECK(m < n, "CNOT run map is singular at column {}", x);
    std::swap(r[x], r[m]);
    std::swap(v[x], v[m]);
    for (std::size_t y = 0; y < n; ++y) {
      if (y != x && ((r[y] >> x) & 1)) {
        r[y] ^= r[x];
        v[y] ^= v[x];
      }
    }
  }
  std::vector<std::uint64_t> inverse(n, 0);
  for (std::size_t x = 0; x < n; ++x) {
    for (std::size_t y = 0; y < n; ++y) {
      if ((v[y] >> x) & 1) inverse[x] |= std::uint64_t{1} << y;
    }
  }
  return inverse;
}

std::vector<std::uint64_t> byte_tables(std::span<const std::uint64_t> columns) {
  const std::size_t n = columns.size();
  const std::size_t count = (n + 7) / 8;
  std::vector<std::uint64_t> tables(count * 256, 0);
  for (std::size_t b = 0; b < count; ++b) {
    std::uint64_t* table = tables.data() + 256 * b;
    for (std::uint64_t v = 1; v < 256; ++v) {
      const auto t = static_cast<std::size_t>(__builtin_ctzll(v));
      const std::size_t bit = 8 * b + t;
      // Entry v is the column of v's lowest set bit XOR the entry for v with that bit cleared.
      // That entry is smaller and so already filled, and entry 0 stays 0. For v = 6, table[6] =
      // columns[8b + 1] ^ table[4].
      table[v] = (bit < n ? columns[bit] : 0) ^ table[v & (v - 1)];
    }
  }
  return tables;
}

}  // namespace kq::plan
