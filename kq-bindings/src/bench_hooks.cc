#include "bench_hooks.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <variant>

#include "kq/ir/base/pool.h"
#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/f32/complex_forms32_avx2.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/step_clock.h"

namespace kq::bind {
namespace {

#define KQ_AVX2 __attribute__((target("avx2,fma")))

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best time of `repeats` calls of `f` on every pool worker at once, worker w calling f(w).
template <typename F>
double best_on_workers(std::uint64_t repeats, F&& f) {
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  double best = std::numeric_limits<double>::infinity();
  for (std::uint64_t r = 0; r < std::max<std::uint64_t>(repeats, 1); ++r) {
    const auto start = Clock::now();
    pool::parallel_for(0, workers, f);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

std::string gate_how(const plan::PlanGate& g) {
  const OpKind kind = g.node->op.kind();
  if (kind == OpKind::CNOT || kind == OpKind::CCX || kind == OpKind::CSWAP) return "perm";
  const Matrix& m = g.matrix;
  bool zero_one = true, diagonal = true;
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    for (Eigen::Index c = 0; c < m.cols(); ++c) {
      const std::complex<double> z = m(r, c);
      const bool zero = std::abs(z) < 1e-14, one = std::abs(z - 1.0) < 1e-14;
      zero_one = zero_one && (zero || one);
      diagonal = diagonal && (r == c || zero);
    }
  }
  return zero_one ? "perm" : diagonal ? "diag" : "dense";
}

// Chains of pair updates, independent so that the loop is bound by throughput rather than
// latency. The matrix is a rotation, so the values neither grow nor shrink to subnormals.
constexpr int kChains = 4;
constexpr std::uint64_t kIterations = std::uint64_t{1} << 20;

std::array<std::complex<double>, 4> rotation() {
  const double c = std::cos(0.3), s = std::sin(0.3);
  return {{{c, 0.0}, {0.0, -s}, {0.0, -s}, {c, 0.0}}};
}

KQ_AVX2 void pairs_f64_avx2(volatile double* sink) {
  const auto m = rotation();
  __m256d y[4], y_swap[4];
  for (int e = 0; e < 4; ++e) {
    y[e] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&m[e]));
    y_swap[e] = _mm256_permute_pd(y[e], 0x5);
  }
  __m256d a[kChains], b[kChains];
  for (int j = 0; j < kChains; ++j) {
    a[j] = _mm256_set1_pd(0.5 + 0.01 * j);
    b[j] = _mm256_set1_pd(0.25);
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kChains; ++j) {
      const __m256d na = _mm256_add_pd(simd::mul_form_a(a[j], y[0], y_swap[0]), simd::mul_form_a(b[j], y[1], y_swap[1]));
      const __m256d nb = _mm256_add_pd(simd::mul_form_a(a[j], y[2], y_swap[2]), simd::mul_form_a(b[j], y[3], y_swap[3]));
      a[j] = na;
      b[j] = nb;
    }
  }
  __m256d sum = _mm256_setzero_pd();
  for (int j = 0; j < kChains; ++j) sum = _mm256_add_pd(sum, _mm256_add_pd(a[j], b[j]));
  alignas(32) double out[4];
  _mm256_store_pd(out, sum);
  *sink = out[0];
}

KQ_AVX2 void pairs_f32_avx2(volatile double* sink) {
  const auto md = rotation();
  __m256 y[4], y_swap[4];
  for (int e = 0; e < 4; ++e) {
    const f32lane::c32 z = f32lane::narrow(md[e]);
    y[e] = _mm256_setr_ps(z.real(), z.imag(), z.real(), z.imag(), z.real(), z.imag(), z.real(), z.imag());
    y_swap[e] = _mm256_permute_ps(y[e], 0xB1);
  }
  __m256 a[kChains], b[kChains];
  for (int j = 0; j < kChains; ++j) {
    a[j] = _mm256_set1_ps(0.5F + 0.01F * static_cast<float>(j));
    b[j] = _mm256_set1_ps(0.25F);
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kChains; ++j) {
      const __m256 na =
          _mm256_add_ps(f32lane::mul_form_a(a[j], y[0], y_swap[0]), f32lane::mul_form_a(b[j], y[1], y_swap[1]));
      const __m256 nb =
          _mm256_add_ps(f32lane::mul_form_a(a[j], y[2], y_swap[2]), f32lane::mul_form_a(b[j], y[3], y_swap[3]));
      a[j] = na;
      b[j] = nb;
    }
  }
  __m256 sum = _mm256_setzero_ps();
  for (int j = 0; j < kChains; ++j) sum = _mm256_add_ps(sum, _mm256_add_ps(a[j], b[j]));
  alignas(32) float out[8];
  _mm256_store_ps(out, sum);
  *sink = out[0];
}

// The portable form on as many amplitude pairs per iteration as the AVX2 loops hold.
template <simd::Precision T>
void pairs_portable(volatile double* sink) {
  constexpr int kPairs = kChains * 32 / (2 * static_cast<int>(sizeof(T)));
  const auto md = rotation();
  std::array<std::complex<T>, 4> m;
  for (int e = 0; e < 4; ++e) m[e] = {static_cast<T>(md[e].real()), static_cast<T>(md[e].imag())};
  std::array<std::complex<T>, kPairs> a, b;
  for (int j = 0; j < kPairs; ++j) {
    a[j] = {static_cast<T>(0.5 + 0.01 * j), static_cast<T>(0.5)};
    b[j] = {static_cast<T>(0.25), static_cast<T>(0.25)};
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kPairs; ++j) simd::pair_plain(a[j], b[j], m.data());
  }
  std::complex<T> sum = 0;
  for (int j = 0; j < kPairs; ++j) sum += a[j] + b[j];
  *sink = static_cast<double>(sum.real());
}

}  // namespace

void step_clock_switch(bool on) { sv::set_step_clock(on); }

StepClockReading step_clock_read() {
  const sv::StepClockTotals t = sv::step_clock_totals();
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> kinds;
  for (std::size_t k = 0; k < sv::kStepKindCount; ++k) {
    kinds.emplace_back(plan::step_kind_word(static_cast<plan::StepKind>(k)), t.ns[k], t.steps[k]);
  }
  return {std::move(kinds), t.run_ns, t.runs};
}

void step_clock_clear() { sv::clear_step_clock(); }

std::vector<std::tuple<std::string, std::uint64_t, std::string, std::uint64_t>> plan_steps(const QuantumDAG& dag) {
  const plan::ExecutionPlan p = plan::ExecutionPlan::build(dag);
  std::vector<std::tuple<std::string, std::uint64_t, std::string, std::uint64_t>> out;
  out.reserve(p.steps.size());
  for (const plan::PlanStep& step : p.steps) {
    const std::string word = plan::step_kind_word(step.kind());
    if (const auto* g = std::get_if<plan::GateStep>(&step.payload)) {
      const plan::PlanGate& gate = p.gates.at(g->gate);
      out.emplace_back(word, gate.node->qubits.size(), gate_how(gate), 0);
    } else if (const auto* f = std::get_if<plan::FusedStep>(&step.payload)) {
      out.emplace_back(word, f->width, "", f->pre.size() + f->post.size());
    } else {
      out.emplace_back(word, step.qubits(p.gates, dag.n_qubits()).size(), "", 0);
    }
  }
  return out;
}

bool simd_used() { return simd_enabled(); }

double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats) {
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  const std::uint64_t piece = (bytes / workers + 63) / 64 * 64;
  const std::unique_ptr<std::byte[]> src(new std::byte[bytes]), dst(new std::byte[bytes]);
  auto span = [&](std::uint64_t w) {
    const std::uint64_t start = std::min(bytes, w * piece);
    return std::pair{start, std::min(bytes, start + piece) - start};
  };
  // Pages first touched by the worker that copies them, as the engines' states are.
  pool::parallel_for(0, workers, [&](std::uint64_t w) {
    const auto [start, length] = span(w);
    std::memset(src.get() + start, 1, length);
    std::memset(dst.get() + start, 0, length);
  });
  const double best = best_on_workers(repeats, [&](std::uint64_t w) {
    const auto [start, length] = span(w);
    std::memcpy(dst.get() + start, src.get() + start, length);
  });
  return 2.0 * static_cast<double>(bytes) / best;
}

Result<double> madd_throughput(std::string precision, std::uint64_t repeats) {
  if (precision != "f64" && precision != "f32") return value_error("precision must be 'f64' or 'f32'");
  const bool f64 = precision == "f64";
  const bool avx2 = simd_enabled();
  std::vector<double> sinks(static_cast<std::size_t>(pool::worker_count()));
  const double best = best_on_workers(repeats, [&](std::uint64_t w) {
    volatile double* sink = &sinks[w];
    if (avx2 && f64) {
      pairs_f64_avx2(sink);
    } else if (avx2) {
      pairs_f32_avx2(sink);
    } else if (f64) {
      pairs_portable<double>(sink);
    } else {
      pairs_portable<float>(sink);
    }
  });
  // Each AVX2 register holds 32 bytes of amplitudes, and each pair update is four products.
  const double pairs = static_cast<double>(kChains) * (32.0 / (f64 ? 16.0 : 8.0)) * static_cast<double>(kIterations);
  return 4.0 * pairs * static_cast<double>(sinks.size()) / best;
}

}  // namespace kq::bind
