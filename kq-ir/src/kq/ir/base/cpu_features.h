#pragma once
// Run-time processor feature detection for the AVX2+FMA kernels.

namespace kq {

/// True when the processor reports AVX, AVX2 and FMA and the operating system saves the
/// XMM and YMM register state (cpuid leaves 1 and 7 plus xgetbv). Asked once per process;
/// later calls return the cached answer. Always false off x86-64.
bool cpu_has_avx2_fma();

}  // namespace kq
