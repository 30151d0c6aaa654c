/*
 * Forwards the benchmark runner's requests to the core. The step clock is switched, read and
 * cleared through sv's functions. plan_steps builds a fresh ExecutionPlan from the DAG on every
 * call and flattens each step into a tuple. The probe floors pass straight through, and
 * madd_throughput is the only hook that checks its arguments.
 */
#include "bench_hooks.h"

#include <utility>
#include <variant>

#include "kq/ir/kernels/floor_probes.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/gate_family.h"
#include "kq/ir/sv/step_clock.h"

namespace kq::bind {

void step_clock_switch(bool on) { sv::set_step_clock(on); }

StepClockReading step_clock_read() {
  const sv::StepClockTotals t = sv::step_clock_totals();
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> kinds;
  for (std::size_t k = 0; k < sv::kStepKindCount; ++k) {
    // Each index k becomes a kind word by casting it to plan::StepKind, and t.ns and t.steps are
    // read at that same index, so the list follows kind order.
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
      // at() checks the step's gate index against the plan's gate table. The qubit count comes
      // from the gate's DAG node, and the family from the executor's own classification for this
      // register size.
      const plan::PlanGate& gate = p.gates.at(g->gate);
      out.emplace_back(word, gate.node->qubits.size(), std::string(sv::gate_family(gate, dag.n_qubits())), 0);
    } else if (const auto* f = std::get_if<plan::FusedStep>(&step.payload)) {
      // The folded-stage count is the diagonal stages applied before the matrices plus those
      // applied after them.
      out.emplace_back(word, f->width, "", f->pre.size() + f->post.size());
    } else {
      // Every other kind asks the step itself which qubits it touches, which needs the plan's
      // gates and the register size.
      out.emplace_back(word, step.qubits(p.gates, dag.n_qubits()).size(), "", 0);
    }
  }
  return out;
}

bool simd_used() { return simd_enabled(); }

double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats) { return probe::copy_bandwidth(bytes, repeats); }

Result<double> madd_throughput(std::string precision, std::uint64_t repeats) {
  // Any other string is refused with ValueError before either probe runs, rather than falling back
  // to one precision.
  if (precision != "f64" && precision != "f32") return value_error("precision must be 'f64' or 'f32'");
  return precision == "f64" ? probe::madd_throughput_f64(repeats) : probe::madd_throughput_f32(repeats);
}

}  // namespace kq::bind
