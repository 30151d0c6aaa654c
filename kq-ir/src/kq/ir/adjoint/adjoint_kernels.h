#pragma once
// Amplitude routines of the adjoint method: one-qubit gate application with the run-time
// kernel choice, fixed Pauli gates, generator overlaps, the chunk body of simple observable
// terms, dense overlaps for the general derivative path, and the chunk rules they share.
// `parallel` is the driver's flag (n >= 16 and at least two workers); parallel sums are
// collected per chunk and added in chunk order, so a result depends on the worker count
// only through the chunk boundaries.
#include <complex>
#include <cstdint>
#include <span>

namespace kq::adjoint {

using Amp = std::complex<double>;

/// Workers of the pool, at least 1.
std::uint64_t adjoint_workers();

/// Power-of-two piece length (the grain of their load-balancing split) for copies and
/// observable terms over `len` amplitudes: 4096 when len / (4T) <= 4096, else the smallest
/// power of two at least len / (4T).
std::uint64_t power_of_two_chunk(std::uint64_t len, std::uint64_t workers);

/// Block chunk for qubit q: a whole number (at least one) of blocks of 2^(q+1) amplitudes,
/// about len / (4T) long. Its own split, not a load balance: its boundaries fix results.
std::uint64_t block_chunk(std::uint64_t len, std::uint64_t q, std::uint64_t workers);

/// In place, for every pair (j, j + 2^q): (a, b) := (m00 a + m01 b, m10 a + m11 b), `m`
/// row-major. Parallel: block chunks on the pool, each with an AVX2 kernel when SIMD is on;
/// serial (also when one chunk would cover the state, as for q = n - 1): the length-gated
/// kernel choice.
void adjoint_apply_pair_gate(Amp* state, std::uint64_t len, const Amp* m, std::uint64_t q, bool parallel);

/// A two-qubit gate with one nonzero entry per row (permutations with phases: CNOT, CZ,
/// SWAP, diagonal gates, ...): member r of every group becomes entries[r] * a[cols[r]], local
/// index 2 * bit(q0) + bit(q1). The same values as the dense product, whose other terms are
/// exact zeros, at a quarter of the multiplications. Groups on the pool when `parallel`.
void adjoint_apply_monomial_pair(Amp* state, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                                 const std::uint8_t* cols, const Amp* entries, bool parallel);

/// In place, the Pauli gate of `code` (1 X, 2 Y, 3 Z) on qubit q over the first 2^n
/// amplitudes; other codes and q >= n change nothing.
void adjoint_apply_fixed_gate(Amp* state, std::uint64_t len, std::uint8_t code, std::uint64_t q, std::uint64_t n);

/// Sum over the blocks of 2^(q+1) amplitudes that begin in [start, end) of conj(phi[j]) *
/// (G psi)[j] for the one-qubit Pauli G of `code` on qubit q; 0 for other codes.
Amp adjoint_generator_overlap(std::uint8_t code, const Amp* phi, const Amp* psi, std::uint64_t q,
                              std::uint64_t start, std::uint64_t end);

/// Im <phi|G|psi> for a one-qubit generator over the whole state: block chunks on the pool
/// when `parallel` and a chunk is shorter than the state, partials added in chunk order.
double adjoint_generator_overlap_im(std::uint8_t code, const Amp* phi, const Amp* psi, std::uint64_t len,
                                    std::uint64_t q, bool parallel);

/// Im <phi|P|psi> for the Pauli pair P = (code_a on qubit a)(code_b on qubit b), a != b;
/// serial, in index order.
double adjoint_pauli_pair_overlap(const Amp* phi, const Amp* psi, std::uint64_t len, std::uint8_t code_a,
                                  std::uint64_t a, std::uint8_t code_b, std::uint64_t b);

/// For element k of a chunk of `chunk_length` amplitudes starting at phi[i0], i0 =
/// chunk_index * chunk_size, with i = i0 + k: phi[i] += s(i) * c * psi[i ^ x_mask], s(i) = -1
/// when popcount(i & z_mask) is odd, else +1.
void apply_pauli_string_chunk(Amp* chunk, std::uint64_t chunk_index, std::uint64_t chunk_size,
                              std::uint64_t chunk_length, std::uint64_t x_mask, std::uint64_t z_mask, Amp c,
                              const Amp* psi);

/// apply_pauli_string_chunk with two amplitudes per register and the same plain products;
/// needs SIMD on, an even chunk start and an even `chunk_length`.
void apply_pauli_string_chunk_avx2(Amp* chunk, std::uint64_t chunk_index, std::uint64_t chunk_size,
                                   std::uint64_t chunk_length, std::uint64_t x_mask, std::uint64_t z_mask, Amp c,
                                   const Amp* psi);

/// phi += c P psi for the X/Z string of the masks: one chunk in index order, or power-of-two
/// chunks on the pool when `parallel`.
void add_pauli_string(Amp* phi, const Amp* psi, std::uint64_t len, std::uint64_t x_mask, std::uint64_t z_mask,
                      Amp c, bool parallel);

/// dst := src; in power-of-two chunks on the pool when `parallel` and len >= 65536.
void adjoint_parallel_copy(const Amp* src, Amp* dst, std::uint64_t len, bool parallel);

/// Sum over i of conj(phi[i]) * (A psi)[i] for the dense 2^k x 2^k matrix `a` (row-major,
/// first listed qubit = most significant local bit) on `qubits`, 1 <= k <= 2. Groups run in
/// pieces on the pool when `parallel`, partials added in piece order.
Amp adjoint_dense_overlap(const Amp* phi, const Amp* psi, std::uint64_t len, std::span<const std::uint64_t> qubits,
                          std::span<const Amp> a, bool parallel);

}  // namespace kq::adjoint
