#pragma once
// Translates a circuit into a target's native gate names.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kq/compiler/growth_table.h"
#include "kq/compiler/pass.h"
#include "kq/compiler/substitute_node.h"

namespace kq::compiler {

/// The native gate names of a target, compared exactly.
class NativeGateSet {
 public:
  explicit NativeGateSet(std::span<const std::string> names) : names_(names.begin(), names.end()) {}
  bool empty() const { return names_.empty(); }
  /// Whether the set holds exactly `name`.
  bool has(std::string_view name) const { return names_.contains(name); }
  /// Whether a node of `op` may stay in a compiled circuit: its name is in the set, or for
  /// Rx, Ry, Rz and CNOT the rule text "RX", "RY", "RZ" or "CX" is. Measure, MeasureAll,
  /// Barrier, Reset and Id always may.
  bool admits(const OpType& op) const;

 private:
  struct Hash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;
};

/// Rewrites every node whose name is not native into gates the native set names, falling
/// back to fixed rotation forms where a preferred gate is missing.
class BasisTranslationPass final : public Pass {
 public:
  explicit BasisTranslationPass(std::span<const std::string> native_gates) : native_(native_gates) {}

  std::string_view name() const override { return "BasisTranslationPass"; }
  /// By the longest lowering of each kind under this native set; for the kinds synthesised
  /// from their matrix, by the longest lowered form of kak_longest_form.
  std::uint64_t gates_out(const QuantumDAG& dag) const override;
  /// Every node except Id, Measure, MeasureAll, Barrier, Reset and nodes whose name is
  /// native is replaced by lower() in topological order, through substitute_node (so a
  /// condition is carried onto every new node). Nodes made by the pass are not visited
  /// again. A node with fewer qubits than its kind acts on is left as it stands.
  PassResult run(QuantumDAG& dag) const override;

  /// The replacement of `op` by the rule table (equal up to a global phase). CRx, CRz, Cu
  /// and a two-qubit Unitary with numeric parameters are synthesised from their matrix
  /// (kak_synthesize) and every synthesised gate lowered. Kinds without a rule, symbolic
  /// angles and qubit lists shorter than the kind needs give a copy of `op`.
  ReplacementSequence translate_gate(const OpType& op, std::span<const std::uint64_t> qubits) const;
  /// H on `q`: H, else Rz(π/2) SX Rz(π/2), else Rz(π/2) Rx(π/2) Rz(π/2).
  ReplacementSequence emit_h(std::uint64_t q) const;
  /// CNOT from `c` to `t`: CNOT ("CX" or "CNOT" native), else H(t) CZ H(t), else ECR(c, t)
  /// X(c) Rz(−π/2)(c) Rz(π)(t) SX(t) Rz(π)(t), else CNOT.
  ReplacementSequence emit_cx(std::uint64_t c, std::uint64_t t) const;
  /// translate_gate, with every produced gate that admits() refuses translated again (a
  /// gate whose translation is itself stays), so that chains such as U -> Rz -> P end in
  /// native gates.
  ReplacementSequence lower(const OpType& op, std::span<const std::uint64_t> qubits) const;

  const NativeGateSet& native() const { return native_; }

 private:
  void lower_into(const OpType& op, std::span<const std::uint64_t> qubits, int depth, ReplacementSequence& out) const;

  NativeGateSet native_;
  mutable std::optional<GrowthTable> growth_;  // made on first use
};

}  // namespace kq::compiler
