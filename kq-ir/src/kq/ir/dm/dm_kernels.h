#pragma once
// In-place kernels on a density matrix of n qubits held as 4^n complex entries in the
// engine layout: entry (ket r, bra c) at r | (c << n). The kernels derive n from the
// entry count (half its trailing zero bits) and change nothing but the entries.
//
// Local indices put the first-named qubit in the high bit. Matrices are row-major:
//   one-qubit unitary U       2x2,   row/column = the qubit's bit
//   two-qubit unitary on (a,b) 4x4,  row/column = 2*bit(a) + bit(b)
//   one-qubit superoperator   4x4,   index = 2*ket_bit + bra_bit
//   two-qubit superop on (a,b) 16x16, index = 4*k + l, k = 2*ket_bit(a) + ket_bit(b),
//                                     l = 2*bra_bit(a) + bra_bit(b)
// so the superoperator sum_K K (x) conj(K) is the channel rho -> sum_K K rho K^dagger.
//
// Every kernel first checks that each qubit is below n and that two qubits differ; a
// violation stops the call (kq::InternalFailure) before any entry is touched. From
// 16384 entries on, with at least two pool workers, the groups are spread over the pool;
// every group is computed with the same arithmetic either way, so serial and parallel
// runs give identical bits.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kq::simd {

using cplx = std::complex<double>;

/// rho -> U rho U^dagger with the 2x2 U acting on qubit q.
void dm_apply_1q_unitary(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 4> u);

/// rho -> U rho U^dagger with the 4x4 U acting on the ordered pair (a, b), a != b.
void dm_apply_2q_unitary(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 16> u);

/// vec rho -> S vec rho with the 4x4 superoperator S on qubit q.
void dm_apply_1q_superop(cplx* rho, std::uint64_t len, std::uint64_t q, std::span<const cplx, 16> s);

/// vec rho -> S vec rho with the 16x16 superoperator S on the ordered pair (a, b), a != b.
/// Its AVX2 form forms products with fused multiply-adds, so the two forms differ in
/// rounding.
void dm_apply_2q_superop(cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                         std::span<const cplx, 256> s);

/// S1 on qubit q1, then S2 on qubit q2 (q1 != q2), in one pass over rho. Gives exactly
/// the bits of dm_apply_1q_superop(S1 on q1) followed by dm_apply_1q_superop(S2 on q2).
/// S1 and S2 may be the same array.
void dm_apply_1q_superop_pair(cplx* rho, std::uint64_t len, std::uint64_t q1, std::span<const cplx, 16> s1,
                              std::uint64_t q2, std::span<const cplx, 16> s2);

/// The two forms of every kernel above. The calls above use the AVX2 form when
/// kq::simd_enabled() says so. Both forms of the unitary and one-qubit superoperator
/// kernels give identical bits; those of the 16x16 superoperator kernel differ in rounding.
enum class KernelForm { Portable, Avx2 };

/// The kernels above in a chosen form, whatever kq::simd_enabled() says; for tests and
/// benchmarks. CAUTION: Avx2 needs a processor with AVX2 and FMA (else the call stops).
void dm_apply_1q_unitary_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q,
                            std::span<const cplx, 4> u);
void dm_apply_2q_unitary_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                            std::span<const cplx, 16> u);
void dm_apply_1q_superop_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q,
                            std::span<const cplx, 16> s);
void dm_apply_2q_superop_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t a, std::uint64_t b,
                            std::span<const cplx, 256> s);
void dm_apply_1q_superop_pair_in(KernelForm form, cplx* rho, std::uint64_t len, std::uint64_t q1,
                                 std::span<const cplx, 16> s1, std::uint64_t q2, std::span<const cplx, 16> s2);

/// What one step of dm_apply_steps applies: the kernel of the same name above.
enum class DmStepKind : std::uint8_t { Unitary1q, Unitary2q, Superop1q, Superop2q };

/// One kernel call: on qubit `a` (and `b`, for two-qubit kinds), with `matrix` pointing at
/// the 4, 16, 16 or 256 entries the kernel takes.
struct DmStep {
  DmStepKind kind = DmStepKind::Unitary1q;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  const cplx* matrix = nullptr;
};

/// Most distinct qubits whose steps dm_apply_steps applies together, block by block.
inline constexpr unsigned kDmBlockQubits = 6;

/// Applies `steps` in order, with exactly the bits of the single kernels called one after
/// another in the same form, in fewer passes over rho: each run of consecutive steps on at
/// most kDmBlockQubits distinct qubits is applied block by block (a block: the 4^m entries
/// whose indices differ only in the ket and bra bits of the run's m qubits), each block
/// copied into a small buffer, run through every step, and copied back. Every step is
/// checked (as its kernel checks) before any entry changes.
void dm_apply_steps(cplx* rho, std::uint64_t len, std::span<const DmStep> steps);
void dm_apply_steps_in(KernelForm form, cplx* rho, std::uint64_t len, std::span<const DmStep> steps);

/// Most steps of one block run on a matrix of `len` entries: about 2^27 entry updates in
/// all (at least 1), so that a run ends within a fraction of a second and a caller that
/// polls between runs stays responsive.
std::size_t dm_run_step_limit(std::uint64_t len);

/// Length of the leading run of `steps` that dm_apply_steps applies in one pass on a
/// matrix of `len` entries: the longest prefix on at most kDmBlockQubits distinct qubits
/// and of at most dm_run_step_limit(len) steps (at least 1, unless empty).
std::size_t dm_block_run_length(std::uint64_t len, std::span<const DmStep> steps);

}  // namespace kq::simd
