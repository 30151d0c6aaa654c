#pragma once
// Stabilizer codes laid out as check lists: the repetition code, the rotated surface code
// of odd distance and the Steane code. Pure builders; the Python class keeps only the
// kind and the counts.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq::qec {

/// Pauli bytes of a check (the module's Pauli-string codes).
inline constexpr std::uint8_t kCheckX = 1;
inline constexpr std::uint8_t kCheckZ = 3;

/// No limit on the bytes a builder may use.
inline constexpr std::uint64_t kNoByteLimit = UINT64_MAX;

/// One check: the data qubits it acts on with their Pauli bytes, and the ancilla that
/// measures it (check i of a code with n data qubits has ancilla n + i).
struct Stabilizer {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> paulis;
  std::uint64_t ancilla = 0;
};

/// Why a code (or a decoder map) was not built. `Refused`: an argument outside the
/// builder's domain (its fixed message); `Memory`: the list would not fit the byte budget.
struct CodeError {
  enum class Kind : unsigned char { Refused, Memory };
  Kind kind = Kind::Refused;
  std::string message;
};

template <class T>
using CodeResult = std::expected<T, CodeError>;

struct RepetitionCode {
  std::vector<Stabilizer> checks;
  std::uint64_t n = 0;
};

struct SurfaceCode {
  std::vector<Stabilizer> checks;
  std::uint64_t distance = 0;
  std::uint64_t n_data = 0;
  std::uint64_t n_ancilla = 0;
};

/// A code described by its kind ("repetition", "surface", "steane") and counts, without
/// its checks.
struct CodeCounts {
  std::string kind;
  std::uint64_t n_data = 0;
  std::uint64_t n_ancilla = 0;
  std::uint64_t distance = 0;
};

struct QECCode {
  /// Z(i) Z(i+1) for i = 0 … n-2, ancillas n, n+1, …. Refuses n < 3 ("Repetition code needs
  /// n >= 3") and a check list above `max_bytes` (Memory).
  static CodeResult<RepetitionCode> repetition(std::uint64_t n, std::uint64_t max_bytes = kNoByteLimit);

  /// The rotated surface code on a d × d grid (data qubit (r, c) = r·d + c): the X and Z
  /// plaquettes, the weight-two Z checks on the top and bottom rows and the weight-two X
  /// checks on the left and right columns, d² - 1 checks in all, one logical qubit of
  /// distance d. Refuses an even d or d < 3 ("Distance must be odd >= 3") and a check list
  /// above `max_bytes` (Memory).
  static CodeResult<SurfaceCode> surface(std::uint64_t d, std::uint64_t max_bytes = kNoByteLimit);

  /// The [[7,1,3]] code: X checks on {0,1,2,3}, {0,1,4,5}, {0,2,4,6} (ancillas 7 to 9), then
  /// Z checks on the same supports (ancillas 10 to 12).
  static std::vector<Stabilizer> steane();

  /// The kind and counts of each code, with the same refusals as its builder, computed
  /// without building the checks.
  static CodeResult<CodeCounts> repetition_counts(std::uint64_t n, std::uint64_t max_bytes = kNoByteLimit);
  static CodeResult<CodeCounts> surface_counts(std::uint64_t d, std::uint64_t max_bytes = kNoByteLimit);
  static CodeCounts steane_counts();
};

/// The Z-Z checks of the repetition code of n data qubits for i = first … end-1.
std::vector<Stabilizer> repetition_stabilizers(std::uint64_t first, std::uint64_t end, std::uint64_t n);

}  // namespace kq::qec
