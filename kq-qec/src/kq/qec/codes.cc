/*
 * Builds the stabilizer lists of the repetition, surface and Steane codes, together with their
 * summary counts. The repetition and surface builders and counters first run a shared refusal
 * check. That check rejects bad sizes and estimates the checks' bytes against the budget before
 * anything is allocated. Only then are checks appended, each one taking the next ancilla index
 * after the data qubits.
 */
#include "kq/qec/codes.h"

#include <fmt/format.h>

#include "kq/qec/byte_budget.h"

namespace kq::qec {
namespace {

// These are the byte sizes fed to the estimate: one Stabilizer header per check and one (qubit,
// Pauli) pair per entry.
constexpr std::uint64_t kCheckBytes = sizeof(Stabilizer);
constexpr std::uint64_t kPauliBytes = sizeof(std::pair<std::uint64_t, std::uint8_t>);

std::optional<CodeError> repetition_refusal(std::uint64_t n, std::uint64_t max_bytes) {
  if (n < 3) return CodeError{CodeError::Kind::Refused, "Repetition code needs n >= 3"};
  // n - 1 checks of two pairs each, matching what repetition_stabilizers builds.
  return check_budget(nested_list_bytes(n - 1, kCheckBytes, 2, kPauliBytes), max_bytes,
                      fmt::format("repetition code of {} qubits", n));
}

// d² - 1 checks of at most four qubits each; d² itself is checked for overflow.
std::optional<CodeError> surface_refusal(std::uint64_t d, std::uint64_t max_bytes) {
  if (d < 3 || d % 2 == 0) return CodeError{CodeError::Kind::Refused, "Distance must be odd >= 3"};
  std::uint64_t d2 = 0;
  const std::optional<std::uint64_t> bytes =
      __builtin_mul_overflow(d, d, &d2) ? std::nullopt : nested_list_bytes(d2 - 1, kCheckBytes, 4, kPauliBytes);
  return check_budget(bytes, max_bytes, fmt::format("surface code of distance {}", d));
}

void add_check(std::vector<Stabilizer>& checks, std::uint64_t n_data, std::uint8_t pauli,
               std::initializer_list<std::uint64_t> qubits) {
  Stabilizer s;
  s.paulis.reserve(qubits.size());
  for (std::uint64_t q : qubits) s.paulis.emplace_back(q, pauli);
  // Ancillas are numbered after the n_data data qubits in the order checks are added, so the order
  // of add_check calls fixes each check's ancilla.
  s.ancilla = n_data + checks.size();
  checks.push_back(std::move(s));
}

}  // namespace

std::vector<Stabilizer> repetition_stabilizers(std::uint64_t first, std::uint64_t end, std::uint64_t n) {
  std::vector<Stabilizer> checks;
  // An empty or reversed range gives no checks. Check i joins qubits i and i + 1 and uses ancilla
  // n + i.
  if (end <= first) return checks;
  checks.reserve(end - first);
  for (std::uint64_t i = first; i < end; ++i) {
    checks.push_back(Stabilizer{{{i, kCheckZ}, {i + 1, kCheckZ}}, n + i});
  }
  return checks;
}

CodeResult<RepetitionCode> QECCode::repetition(std::uint64_t n, std::uint64_t max_bytes) {
  if (auto refusal = repetition_refusal(n, max_bytes)) return std::unexpected(std::move(*refusal));
  return RepetitionCode{repetition_stabilizers(0, n - 1, n), n};
}

CodeResult<SurfaceCode> QECCode::surface(std::uint64_t d, std::uint64_t max_bytes) {
  if (auto refusal = surface_refusal(d, max_bytes)) return std::unexpected(std::move(*refusal));
  const std::uint64_t n = d * d;
  auto at = [d](std::uint64_t r, std::uint64_t c) { return r * d + c; };
  std::vector<Stabilizer> checks;
  checks.reserve(n - 1);
  // For d = 3 the 2 x 2 plaquette grid gives X checks at (0,0) and (1,1) and Z checks at (0,1) and
  // (1,0).
  for (const std::uint64_t parity : {0u, 1u}) {  // X plaquettes (r + c even), then Z (odd)
    const std::uint8_t pauli = parity == 0 ? kCheckX : kCheckZ;
    for (std::uint64_t r = 0; r + 1 < d; ++r) {
      for (std::uint64_t c = 0; c + 1 < d; ++c) {
        if ((r + c) % 2 != parity) continue;
        add_check(checks, n, pauli, {at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
      }
    }
  }
  // The two-qubit Z checks start at even columns on the top row and at odd columns on the bottom
  // row, filling the gaps the plaquettes leave there.
  for (std::uint64_t c = 0; c + 1 < d; c += 2) add_check(checks, n, kCheckZ, {at(0, c), at(0, c + 1)});
  for (std::uint64_t c = 1; c < d; c += 2) add_check(checks, n, kCheckZ, {at(d - 1, c), at(d - 1, c + 1)});
  // Without the edge X checks the plaquettes leave d logical qubits: these close the left
  // and right boundaries so that one logical qubit of distance d remains.
  for (std::uint64_t r = 1; r + 1 < d; r += 2) add_check(checks, n, kCheckX, {at(r, 0), at(r + 1, 0)});
  // Count for d = 3: 4 plaquettes + 2 Z edges + 2 X edges = 8 = d² - 1, matching the reserve.
  for (std::uint64_t r = 0; r + 1 < d; r += 2) add_check(checks, n, kCheckX, {at(r, d - 1), at(r + 1, d - 1)});
  return SurfaceCode{std::move(checks), d, n, n - 1};
}

std::vector<Stabilizer> QECCode::steane() {
  // Each of the three supports is used once as an X check and once as a Z check, six checks in
  // all, with ancillas 7 to 12.
  constexpr std::uint64_t kSupports[3][4] = {{0, 1, 2, 3}, {0, 1, 4, 5}, {0, 2, 4, 6}};
  std::vector<Stabilizer> checks;
  checks.reserve(6);
  for (const std::uint8_t pauli : {kCheckX, kCheckZ}) {
    for (const auto& s : kSupports) add_check(checks, 7, pauli, {s[0], s[1], s[2], s[3]});
  }
  return checks;
}

CodeResult<CodeCounts> QECCode::repetition_counts(std::uint64_t n, std::uint64_t max_bytes) {
  if (auto refusal = repetition_refusal(n, max_bytes)) return std::unexpected(std::move(*refusal));
  return CodeCounts{"repetition", n, n - 1, n};
}

CodeResult<CodeCounts> QECCode::surface_counts(std::uint64_t d, std::uint64_t max_bytes) {
  if (auto refusal = surface_refusal(d, max_bytes)) return std::unexpected(std::move(*refusal));
  return CodeCounts{"surface", d * d, d * d - 1, d};
}

CodeCounts QECCode::steane_counts() { return CodeCounts{"steane", 7, 6, 3}; }

}  // namespace kq::qec
