#pragma once
// Pauli twirling of gate lists: every CNOT/CX and CZ on two qubits is wrapped in a Pauli
// frame (one Pauli per qubit before the gate, one per qubit after) that leaves the gate
// unchanged up to a global phase. The two 14-row frame tables are shared with the
// compiler's twirl pass.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/ir/circuit/gate_sequence.h"
#include "kq/ir/circuit/named_gate.h"

namespace kq {

/// Pauli codes of the twirl tables. CAUTION: Z comes before Y.
enum PauliCode : std::uint8_t { kPauliI = 0, kPauliX = 1, kPauliZ = 2, kPauliY = 3 };

/// One frame: codes before the first qubit, before the second, after the first, after the
/// second. The first qubit of a CNOT is its control.
using TwirlRow = std::array<std::uint8_t, 4>;
/// 14 frames, row after row (56 bytes).
using TwirlTable = std::array<TwirlRow, 14>;

inline constexpr std::uint64_t kTwirlRows = 14;

/// Frames of CNOT: every before-pair except (X, Z) and (Y, Y), in code order.
inline constexpr TwirlTable kCnotTwirlTable = {{
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 2, 2}, {0, 3, 2, 3}, {1, 0, 1, 1}, {1, 1, 1, 0}, {1, 3, 3, 2},
    {2, 0, 2, 0}, {2, 1, 2, 1}, {2, 2, 0, 2}, {2, 3, 0, 3}, {3, 0, 3, 1}, {3, 1, 3, 0}, {3, 2, 1, 3},
}};

/// Frames of CZ: every before-pair except (X, Y) and (Y, X), in code order.
inline constexpr TwirlTable kCzTwirlTable = {{
    {0, 0, 0, 0}, {0, 1, 2, 1}, {0, 2, 0, 2}, {0, 3, 2, 3}, {1, 0, 1, 2}, {1, 1, 3, 3}, {1, 2, 1, 0},
    {2, 0, 2, 0}, {2, 1, 0, 1}, {2, 2, 2, 2}, {2, 3, 0, 3}, {3, 0, 3, 2}, {3, 2, 3, 0}, {3, 3, 1, 1},
}};

/// Gate name of a non-identity code: "X", "Z" or "Y". Precondition: 1 <= code <= 3.
std::string_view pauli_code_name(std::uint8_t code);

/// The table a gate name selects, compared after upper-casing: "CNOT" and "CX" the CNOT
/// table, "CZ" the CZ table; nullptr for any other name.
const TwirlTable* twirl_table_for(std::string_view name);

/// Twirls every two-qubit CX/CNOT/CZ (any letter case) with a row drawn uniformly from
/// ChaCha12Rng(seed) (`below(14)`, one draw per twirled gate, in list order). Output per
/// twirled gate: before-first, before-second, the gate itself, after-first, after-second,
/// identity codes left out; every other record is copied and draws nothing.
std::vector<NamedQubitGate> pauli_twirl_qubit_gates(std::span<const NamedQubitGate> gates, std::uint64_t seed);

/// As pauli_twirl_qubit_gates; gates keep their parameters, inserted Paulis have none.
std::vector<NamedGate> pauli_twirl_named_gates(std::span<const NamedGate> gates, std::uint64_t seed);

/// The generator of GateSequence twirls: xorshift (13, 7, 17) on 64 bits, started at
/// seed XOR 0x5DEECE66D (1 instead of 0), row = state mod 14 after each step.
class XorshiftTwirlRng {
 public:
  explicit XorshiftTwirlRng(std::uint64_t seed);
  /// Steps the state and returns the row it selects.
  std::uint64_t next_row();
  std::uint64_t state() const { return x_; }

 private:
  std::uint64_t x_;
};

/// A twirled copy of `seq`: gates named exactly "CX" or "CNOT" (CNOT table) or "CZ" (CZ
/// table), byte for byte, on exactly two qubits get the frame of XorshiftTwirlRng(seed);
/// everything else is copied without stepping the generator. The matrices of "UNITARY"
/// gates move with their gates to the new indices. Fails only when the copy would pass
/// the list's 32-bit entry limit.
std::expected<GateSequence, Error> pauli_twirl_sequence(const GateSequence& seq, std::uint64_t seed);

}  // namespace kq
