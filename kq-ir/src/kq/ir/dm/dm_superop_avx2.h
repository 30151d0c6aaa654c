#pragma once
// AVX2+FMA body of the 16x16 superoperator kernel.
#include <array>
#include <cstdint>

#include "kq/ir/dm/dm_groups.h"
#include "kq/ir/dm/dm_kernels.h"

namespace kq::simd {

/// Applies the superoperator to groups [g_begin, g_end) of `groups` (a two-qubit
/// geometry). `offsets[4k + l]` is the offset of the entry with local ket index k and
/// local bra index l from the group's base; `st` is the superoperator transposed
/// (st[16j + i] = S_ij), so the 16 coefficients of input j are contiguous.
/// Per group, accumulator i starts at zero and adds x_j * S_ij for j = 0..15 in order,
/// the product formed with fused multiply-adds. CAUTION: needs AVX2 and FMA.
void dm_apply_2q_superop_avx2(cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 16>& offsets,
                              const cplx* st, std::uint64_t g_begin, std::uint64_t g_end);

}  // namespace kq::simd
