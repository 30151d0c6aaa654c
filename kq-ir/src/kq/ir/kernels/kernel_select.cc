#include "kq/ir/kernels/kernel_select.h"

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/setting_table.h"

namespace kq {
namespace {

// 0 not yet asked, 1 AVX2 and FMA present, 2 missing.
std::atomic<std::uint8_t> processor_answer{0};

}  // namespace

namespace detail {

std::atomic<std::uint8_t> simd_decision{0};

// Two threads may both decide; they compute the same value, so the race is benign.
bool decide_simd() {
  if (settings::flag<"KQ_NO_SIMD">()) {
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

bool pair_v2_requested() { return settings::flag<"KQ_PAIR_V2">(); }

bool pair_v2_f32_requested() { return settings::flag<"KQ_PAIR_V2_F32">(); }

std::uint64_t pair_min_setting() { return settings::number<"KQ_PAIR_MIN">(); }

std::uint64_t scale_min_setting() { return settings::number<"KQ_SCALE_MIN">(); }

std::uint8_t processor_answer_state() { return processor_answer.load(std::memory_order_relaxed); }

}  // namespace kq
