#pragma once
// GF(2)-linear maps of basis indices, as built from a run of CNOT gates. Bit l of an index
// is qubit l; a map is given by its columns (the images of the unit vectors).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kq::plan {

/// Columns of the map of a CNOT run on n qubits, the first (control, target) pair applied
/// first; the second result marks (one byte per qubit) the qubits the run uses.
std::pair<std::vector<std::uint64_t>, std::vector<std::uint8_t>> cnot_run_columns(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> cnots, std::uint64_t n);

/// Columns of the inverse of an invertible map, by Gauss-Jordan elimination over GF(2).
/// A singular map stops the call.
std::vector<std::uint64_t> invert_columns(std::span<const std::uint64_t> columns);

/// Byte tables of a map given by `columns` (n = columns.size()): ceil(n / 8) tables of 256;
/// entry v of table b is the XOR of columns[8b + t] over the set bits t of v with 8b + t < n.
/// The image of y is the XOR over b of tables[256 * b + byte b of y].
std::vector<std::uint64_t> byte_tables(std::span<const std::uint64_t> columns);

}  // namespace kq::plan
