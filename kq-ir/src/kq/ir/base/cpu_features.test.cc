#include "kq/ir/base/cpu_features.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kq {
namespace {

// The kernel lists a flag only when the processor has it and the OS supports its state.
TEST(CpuFeatures, AgreesWithProcCpuinfoAndTheCompiler) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  bool found = false, avx2 = false, fma = false;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string w;
    while (words >> w) {
      avx2 |= w == "avx2";
      fma |= w == "fma";
    }
    found = true;
    break;
  }
  if (!found) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  EXPECT_EQ(cpu_has_avx2_fma(), avx2 && fma);
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(cpu_has_avx2_fma(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
#endif
  EXPECT_EQ(cpu_has_avx2_fma(), cpu_has_avx2_fma());
}

}  // namespace
}  // namespace kq
