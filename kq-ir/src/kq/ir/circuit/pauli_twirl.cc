/*
 * Wraps two-qubit CNOT/CX and CZ gates in Pauli frames taken from the shared tables. The record
 * path matches names in any letter case and draws rows with ChaCha12Rng::below(14). The
 * GateSequence path matches names byte for byte and draws rows with XorshiftTwirlRng. Both paths
 * emit through emit_frame, and both copy unmatched gates without drawing a row. pauli_code_name
 * turns a table code into the gate name of an inserted Pauli.
 */
#include "kq/ir/circuit/pauli_twirl.h"

#include "kq/ir/base/failure.h"
#include "kq/ir/base/rng.h"

namespace kq {

namespace {

// The targets are ASCII and no non-ASCII character upper-cases to a string made only of
// C, N, O, T, X and Z, so folding ASCII letters decides exactly as full Unicode
// upper-casing would.
bool equals_upper(std::string_view name, std::string_view upper) {
  // A length mismatch ends the check early. This rejects "CXX" and "C" before any letter is
  // compared.
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

const TwirlTable* exact_table_for(std::string_view name) {
  // Byte-for-byte match: "cx" or "Cnot" select nothing here, unlike in twirl_table_for.
  if (name == "CX" || name == "CNOT") return &kCnotTwirlTable;
  if (name == "CZ") return &kCzTwirlTable;
  return nullptr;
}

template <class Rec>
Rec pauli_record(std::uint8_t code, std::uint64_t qubit) {
  // Inserted Paulis get only a name and one qubit. Every other field is value-initialised, so
  // parameters stay empty.
  Rec r{};
  r.name = std::string(pauli_code_name(code));
  r.qubits = {qubit};
  return r;
}

/// Appends gate `g` wrapped in `row`: before-first, before-second, the gate, after-first,
/// after-second, identities left out. `emit_gate` appends the gate itself.
template <class Emit, class EmitGate>
void emit_frame(const TwirlRow& row, std::uint64_t q0, std::uint64_t q1, Emit&& emit_pauli, EmitGate&& emit_gate) {
  // Example: CNOT row 6 is {1, 3, 3, 2}. On qubits (3, 5) it emits X on 3, Y on 5, the gate, Y on
  // 3, then Z on 5. A code of 0 (identity) emits nothing in its slot.
  if (row[0] != kPauliI) emit_pauli(row[0], q0);
  if (row[1] != kPauliI) emit_pauli(row[1], q1);
  emit_gate();
  if (row[2] != kPauliI) emit_pauli(row[2], q0);
  if (row[3] != kPauliI) emit_pauli(row[3], q1);
}

template <class Rec>
std::vector<Rec> twirl_records(std::span<const Rec> gates, std::uint64_t seed) {
  ChaCha12Rng rng(seed);
  std::vector<Rec> out;
  // The reserve is only a size guess; push_back still grows the vector when many gates are
  // twirled.
  out.reserve(gates.size() + gates.size() / 2);
  for (const Rec& g : gates) {
    // The qubit count is checked first, so gates with one or three qubits draw no row whatever
    // their name.
    const TwirlTable* table = g.qubits.size() == 2 ? twirl_table_for(g.name) : nullptr;
    if (!table) {
      out.push_back(g);
      continue;
    }
    // One below(14) draw per twirled gate, in list order. The sequence of rows therefore depends
    // only on the seed and on which gates qualify.
    const TwirlRow& row = (*table)[rng.below(kTwirlRows)];
    emit_frame(
        row, g.qubits[0], g.qubits[1], [&](std::uint8_t code, std::uint64_t q) { out.push_back(pauli_record<Rec>(code, q)); },
        [&] { out.push_back(g); });
  }
  return out;
}

}  // namespace

std::string_view pauli_code_name(std::uint8_t code) {
  KQ_CHECK(code >= 1 && code <= 3, "Pauli code {} has no gate", code);
  // Code 1 selects "X", 2 selects "Z" and 3 selects "Y", following the table's order, in which Z
  // precedes Y.
  return std::string_view("IXZY").substr(code, 1);
}

const TwirlTable* twirl_table_for(std::string_view name) {
  if (equals_upper(name, "CX") || equals_upper(name, "CNOT")) return &kCnotTwirlTable;
  if (equals_upper(name, "CZ")) return &kCzTwirlTable;
  return nullptr;
}

std::vector<NamedQubitGate> pauli_twirl_qubit_gates(std::span<const NamedQubitGate> gates, std::uint64_t seed) {
  return twirl_records(gates, seed);
}

std::vector<NamedGate> pauli_twirl_named_gates(std::span<const NamedGate> gates, std::uint64_t seed) {
  return twirl_records(gates, seed);
}

XorshiftTwirlRng::XorshiftTwirlRng(std::uint64_t seed) : x_(seed ^ 0x5DEECE66Dull) {
  // An xorshift state of zero would stay zero forever, so the one seed that XORs to zero starts at
  // 1 instead.
  if (x_ == 0) x_ = 1;
}

std::uint64_t XorshiftTwirlRng::next_row() {
  x_ ^= x_ << 13;
  x_ ^= x_ >> 7;
  x_ ^= x_ << 17;
  // The row is taken from the state after the three shifts, so even the first call returns a
  // stepped value.
  return x_ % kTwirlRows;
}

std::expected<GateSequence, Error> pauli_twirl_sequence(const GateSequence& seq, std::uint64_t seed) {
  XorshiftTwirlRng rng(seed);
  GateSequence out = GateSequence::with_capacity(seq.n_qubits(), seq.n_cbits(), 3 * seq.gate_count());
  // Starts in the success state. Once an add fails, both lambdas skip all further adds, so the
  // first error is the one kept.
  std::expected<void, Error> ok;
  // A gate with a stored matrix is re-added through add_unitary, which moves its matrix to the
  // gate's new index in `out`. Every other gate is re-added by name, qubits and parameters.
  const auto copy_gate = [&](std::uint64_t i, const GateView& g) {
    if (!ok) return;
    const auto m = seq.matrices().find(i);
    ok = m != seq.matrices().end() ? out.add_unitary(g.qubits, m->second) : out.add_gate(g.name, g.qubits, g.params);
  };
  const auto add_pauli = [&](std::uint8_t code, std::uint64_t q) {
    // Inserted Paulis are one-qubit gates with no parameters.
    if (ok) ok = out.add_gate(pauli_code_name(code), std::span<const std::uint64_t>(&q, 1), {});
  };
  std::uint64_t cursor = 0;
  while (const std::optional<GateView> g = seq.next_gate(cursor)) {
    // The matrices map is keyed by this index, taken as cursor - 1 after next_gate returns.
    const std::uint64_t i = cursor - 1;
    const TwirlTable* table = g->qubits.size() == 2 ? exact_table_for(g->name) : nullptr;
    if (!table) {
      copy_gate(i, *g);
    } else {
      const TwirlRow& row = (*table)[rng.next_row()];
      emit_frame(row, g->qubits[0], g->qubits[1], add_pauli, [&] { copy_gate(i, *g); });
    }
    // The error is returned right after the gate that caused it, dropping the partial copy.
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  return out;
}

}  // namespace kq
