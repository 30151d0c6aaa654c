#include "kq/ir/kernels/kernel_select.h"

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/settings.h"

namespace kq {
namespace {

constexpr std::uint64_t kDefaultMinSpan = 4096;

// 0 not yet asked, 1 AVX2 and FMA present, 2 missing.
std::atomic<std::uint8_t> processor_answer{0};
// 0 undecided, 1 version 2 requested, 2 version 1.
std::atomic<std::uint8_t> pair_version{0};

}  // namespace

namespace detail {

std::atomic<std::uint8_t> simd_decision{0};

// Two threads may both decide; they compute the same value, so the race is benign.
bool decide_simd() {
  if (settings::is_exactly("KQ_NO_SIMD", "1")) {
    simd_decision.store(2, std::memory_order_relaxed);
    return false;
  }
  std::uint8_t cpu = processor_answer.load(std::memory_order_relaxed);
  if (cpu == 0) {
    cpu = cpu_has_avx2_fma() ? 1 : 2;
    processor_answer.store(cpu, std::memory_order_relaxed);
  }
  simd_decision.store(cpu, std::memory_order_relaxed);
  return cpu == 1;
}

}  // namespace detail

bool pair_v2_requested() {
  const std::uint8_t d = pair_version.load(std::memory_order_relaxed);
  if (d != 0) return d == 1;
  const bool v2 = settings::is_exactly("KQ_PAIR_V2", "1");
  pair_version.store(v2 ? 1 : 2, std::memory_order_relaxed);
  return v2;
}

std::uint64_t pair_min_setting() {
  static const std::uint64_t value = settings::read_unsigned("KQ_PAIR_MIN", kDefaultMinSpan, false);
  return value;
}

std::uint64_t scale_min_setting() {
  static const std::uint64_t value = settings::read_unsigned("KQ_SCALE_MIN", kDefaultMinSpan, false);
  return value;
}

std::uint8_t processor_answer_state() { return processor_answer.load(std::memory_order_relaxed); }

}  // namespace kq
