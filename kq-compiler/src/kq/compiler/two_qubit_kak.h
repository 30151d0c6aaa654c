#pragma once
// Two-qubit synthesis by the KAK decomposition: any 4x4 unitary as one-qubit gates around a
// core of at most three CNOTs. Matrices are fixed-size and held by value; in a 4x4 matrix on
// (a, b) qubit a is the more significant index bit, as for the gate matrices.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <Eigen/Core>

#include "kq/compiler/substitute_node.h"

namespace kq::compiler {

using Unitary2 = Eigen::Matrix2cd;
using Unitary4 = Eigen::Matrix4cd;

/// A ⊗ B (A on the more significant bit).
Unitary4 kron_2x2(const Unitary2& a, const Unitary2& b);

/// The 4x4 matrix of a one- or two-qubit operation placed on the ordered pair (a, b):
/// a one-qubit gate on a or b is embedded, a two-qubit gate on (b, a) is SWAP-conjugated.
/// Stops with "Matrix index out of bounds." when the operation's matrix is smaller than its
/// place needs, and on an unbound parameter (the gate matrix's own stop).
Unitary4 matrix_on_pair(const OpType& op, std::span<const std::uint64_t> qubits, std::uint64_t a);

/// Canonical Weyl coordinates (c1, c2, c3) of `u` with π/4 >= c1 >= c2 >= |c3| (c3 >= 0 when
/// c1 = π/4): `u` equals k1 · exp(i(c1 XX + c2 YY + c3 ZZ)) · k2 up to a phase, with k1 and
/// k2 local. CNOT is (π/4, 0, 0), iSWAP (π/4, π/4, 0), SWAP (π/4, π/4, π/4).
std::optional<std::array<double, 3>> weyl_coordinates(const Unitary4& u);

/// CNOTs a synthesis of `u` needs: 0, 1, 2 or 3 by its Weyl coordinates (tolerance 1e-8).
int cnot_count(const std::array<double, 3>& weyl);

/// Appends U(θ, φ, λ) on `qubit` reproducing `m` up to a phase (the angles of
/// fused_u_angles at tolerance 1e-8, φ and λ wrapped into [-π, π]), or nothing when `m` is
/// the identity up to a phase (no angle above 1e-8).
void emit_u_gate(const Unitary2& m, std::uint64_t qubit, ReplacementSequence& out);

/// A circuit on (a, b) equal to `u` up to a global phase: U gates on a and b, a core of
/// cnot_count CNOTs with Rx/Ry/Rz rotations between them, U gates on a and b. None when the
/// decomposition does not reproduce `u` to 1e-9 (a matrix that is not unitary, NaN entries).
std::optional<ReplacementSequence> kak_synthesize(const Unitary4& u, std::uint64_t a, std::uint64_t b);

/// The longest circuit kak_synthesize can give with a core of `cnots` CNOTs (0 to 3): all
/// four U gates and every rotation of that core, with placeholder angles. Every result of
/// kak_synthesize is one of these four with some U gates and rotations left out (those
/// whose angles vanish), the gates in the same order.
ReplacementSequence kak_longest_form(int cnots, std::uint64_t a, std::uint64_t b);

/// The product of a sequence on (a, b), the first element acting first.
Unitary4 sequence_matrix(const ReplacementSequence& seq, std::uint64_t a);

/// max |x − e^{iφ} y| over the entries, φ taken at y's largest entry.
double distance_up_to_phase(const Unitary4& x, const Unitary4& y);

}  // namespace kq::compiler
