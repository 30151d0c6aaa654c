#include "kq/ir/base/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kq {
namespace {

#if defined(__x86_64__)
bool detect_avx2_fma() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(1, 0, eax, ebx, ecx, edx);
  const bool fma = (ecx >> 12) & 1u;
  const bool osxsave = (ecx >> 27) & 1u;
  const bool avx = (ecx >> 28) & 1u;
  if (!fma || !osxsave || !avx) return false;
  // XCR0 bits 1 and 2: the OS saves the XMM and YMM halves across context switches.
  // xgetbv is only legal once OSXSAVE is known to be set.
  std::uint32_t xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx >> 5) & 1u;
}
#else
bool detect_avx2_fma() { return false; }
#endif

}  // namespace

bool cpu_has_avx2_fma() {
  static const bool answer = detect_avx2_fma();
  return answer;
}

}  // namespace kq
