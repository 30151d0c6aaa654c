#pragma once
// AVX2 bodies of the unitary and one-qubit superoperator kernels. Each forms every product
// and every sum of the portable body in the same order, two entries to a register, with
// products rounded on their own (no fused multiply-add): both forms give identical bits.
//
// Each body applies its matrix to groups [g_begin, g_end) of `groups`; `offsets[D*k + l]`
// is the offset of the entry with local ket index k and local bra index l from a group's
// base, as in dm_kernels.cc. CAUTION: needs AVX2.
#include <array>
#include <cstdint>

#include "kq/ir/dm/dm_groups.h"
#include "kq/ir/dm/dm_kernels.h"

namespace kq::simd {

/// rho -> U rho U^dagger, U 2x2 row-major.
void dm_apply_1q_unitary_avx2(cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 4>& offsets,
                              const cplx* u, std::uint64_t g_begin, std::uint64_t g_end);

/// rho -> U rho U^dagger, U 4x4 row-major.
void dm_apply_2q_unitary_avx2(cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 16>& offsets,
                              const cplx* u, std::uint64_t g_begin, std::uint64_t g_end);

/// vec rho -> S vec rho, S 4x4 row-major.
void dm_apply_1q_superop_avx2(cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 4>& offsets,
                              const cplx* s, std::uint64_t g_begin, std::uint64_t g_end);

/// S1 on the high qubit of a two-qubit geometry, then S2 on its low qubit, per group.
void dm_apply_1q_superop_pair_avx2(cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 16>& offsets,
                                   const cplx* s1, const cplx* s2, std::uint64_t g_begin, std::uint64_t g_end);

}  // namespace kq::simd
