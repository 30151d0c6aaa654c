#pragma once
// User-given Kraus noise of a density-matrix run: one-qubit channels bound to a qubit,
// two-qubit channels for every two-qubit operation or for one ordered pair, and where the
// one-qubit channels are placed.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/dm/superop.h"

namespace kq::dm {

/// Where one-qubit channels act. Touch: after every operation on the channel's qubit (a
/// two-qubit gate takes the channels of both its qubits). Gate: after one-qubit operations
/// only.
enum class NoisePlacement : std::uint8_t { Touch, Gate };

/// A one-qubit channel on `qubit` (any index; one no operation uses has no effect).
struct QubitNoiseChannel {
  std::uint64_t qubit = 0;
  KrausChannel1q operators;
};

/// A two-qubit channel: on every two-qubit operation, or only on operations emitted on
/// exactly the ordered pair `target`.
struct PairNoiseChannel {
  std::optional<std::array<std::uint64_t, 2>> target;
  KrausChannel2q operators;
};

/// None gives Touch; otherwise the text with ASCII letters lower-cased must be "gate",
/// "per_gate", "gate_type" (Gate) or "touch", "touching", "per_touch" (Touch). Anything
/// else is a Value error "unknown placement '{lower-cased text}' (expected 'touch' or
/// 'gate')".
std::expected<NoisePlacement, Error> parse_noise_placement(std::optional<std::string_view> text);

/// Consecutive blocks of 8 floats (re, im per entry, row-major) as 2x2 Kraus matrices.
/// `what` names the list item in the refusals (Value): an empty list, or a length that is
/// not a whole multiple of 8.
std::expected<KrausChannel1q, Error> kraus_1q_from_flat(std::span<const double> flat, std::string_view what);

/// The same with blocks of 32 floats for 4x4 matrices (entry (r, c) at 8r + 2c).
std::expected<KrausChannel2q, Error> kraus_2q_from_flat(std::span<const double> flat, std::string_view what);

/// The Kraus lists of a noisy run and its placement.
struct NoiseModel {
  std::vector<QubitNoiseChannel> one_qubit;
  std::vector<PairNoiseChannel> two_qubit;
  NoisePlacement placement = NoisePlacement::Touch;
};

}  // namespace kq::dm
