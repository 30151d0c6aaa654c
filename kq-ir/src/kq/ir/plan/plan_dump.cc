/*
 * Renders an execution plan as text. The first line counts steps by kind and lists each fused
 * block's width and each permutation step's touched-qubit count. A fold line follows only when
 * some fused block has pre or post stages. Plans of at most 200 steps end with a trace of one
 * token per step, cut to 4000 characters. plan_dump_requested reads the KQ_PLAN_DUMP flag.
 */
#include "kq/ir/plan/plan_dump.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::plan {
namespace {

// Plans with more steps than this get no trace line at all.
constexpr std::size_t kTraceMaxSteps = 200;
constexpr std::size_t kTraceMaxChars = 4000;

void append_token(std::string& trace, const PlanStep& step, const std::vector<PlanGate>& gates) {
  switch (step.kind()) {
    case StepKind::Gate: {
      const std::size_t index = std::get<GateStep>(step.payload).gate;
      // A gate index past the table fails the check rather than reading out of bounds.
      KQ_CHECK(index < gates.size(), "gate index {} out of range ({} gates)", index, gates.size());
      const PlanGate& g = gates[index];
      fmt::format_to(std::back_inserter(trace), "G({},{}) ", g.node->op.debug_text(), g.node->qubits);
      return;
    }
    case StepKind::Diag1:
      fmt::format_to(std::back_inserter(trace), "D1({}) ", std::get<Diag1Step>(step.payload).qubit);
      return;
    case StepKind::Diag2: {
      const auto& q = std::get<Diag2Step>(step.payload).qubits;
      fmt::format_to(std::back_inserter(trace), "D2({},{}) ", q[0], q[1]);
      return;
    }
    case StepKind::Phase:
      trace += "PR ";
      return;
    case StepKind::Fused:
      fmt::format_to(std::back_inserter(trace), "F{} ", std::get<FusedStep>(step.payload).width);
      return;
    case StepKind::Perm:
      // Perm steps print how many qubits they touch; Fused steps print their width.
      fmt::format_to(std::back_inserter(trace), "P{} ", std::get<PermStep>(step.payload).touched.size());
      return;
  }
}

}  // namespace

std::string plan_dump_text(const ExecutionPlan& plan, std::uint64_t n) {
  // Indexed by the StepKind value. The summary reads slots 0 to 5 as gate, diag1, diag2, phase,
  // fused and perm, so it depends on the enum's numeric order.
  std::array<std::size_t, 6> counts{};
  std::vector<std::size_t> widths, touched;
  std::size_t sides = 0, stages = 0;
  for (const PlanStep& step : plan.steps) {
    ++counts[static_cast<std::size_t>(step.kind())];
    if (const auto* f = std::get_if<FusedStep>(&step.payload)) {
      widths.push_back(f->width);
      // sides counts the non-empty pre and post lists, and stages sums their lengths; for example,
      // pre of 2 and post of 1 give sides 2 and stages 3.
      sides += (f->pre.empty() ? 0 : 1) + (f->post.empty() ? 0 : 1);
      stages += f->pre.size() + f->post.size();
    } else if (const auto* p = std::get_if<PermStep>(&step.payload)) {
      touched.push_back(p->touched.size());
    }
  }
  std::string out = fmt::format("[kq-plan] n={} total={} gate={} diag1={} diag2={} phase={} fused={} {} perm={} {}\n",
                                n, plan.steps.size(), counts[0], counts[1], counts[2], counts[3], counts[4], widths,
                                counts[5], touched);
  if (!plan.steps.empty() && stages > 0) out += fmt::format("[kq-fold] sides={} stages={}\n", sides, stages);
  if (plan.steps.size() <= kTraceMaxSteps) {
    std::string trace;
    for (const PlanStep& step : plan.steps) {
      append_token(trace, step, plan.gates);
      // Stops once the cap is reached; the resize below trims whatever the last token added past
      // 4000 characters.
      if (trace.size() >= kTraceMaxChars) break;
    }
    if (trace.size() > kTraceMaxChars) trace.resize(kTraceMaxChars);
    out += "[kq-trace] " + trace + "\n";
  }
  return out;
}

bool plan_dump_requested() { return settings::flag<"KQ_PLAN_DUMP">(); }

}  // namespace kq::plan
