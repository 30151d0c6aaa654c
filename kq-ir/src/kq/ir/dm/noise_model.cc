/*
 * Turns user noise input into engine values: a placement word into NoisePlacement, and flat lists
 * of doubles into lists of 2x2 or 4x4 Kraus matrices. Both Kraus entry points share one template
 * that takes (re, im) pairs in row-major order, one matrix after another.
 */
#include "kq/ir/dm/noise_model.h"

#include <string>

#include <fmt/format.h>

namespace kq::dm {
namespace {

template <std::size_t D>
std::expected<std::vector<std::array<cplx, D * D>>, Error> kraus_from_flat(std::span<const double> flat,
                                                                            std::string_view what) {
  // The number of doubles in one matrix, (re, im) for each of the D*D entries: 8 when D = 2, 32
  // when D = 4.
  constexpr std::size_t block = 2 * D * D;
  if (flat.empty()) {
    return failf(ErrorKind::Value, "{}: empty Kraus list (a channel needs at least one {}x{} operator)", what, D, D);
  }
  // For example, 20 floats with D = 2 leave 20 % 8 = 4 over, so the list is refused rather than
  // its partial matrix dropped.
  if (flat.size() % block != 0) {
    return failf(ErrorKind::Value, "{}: {} floats is not a whole number of {}x{} Kraus matrices ({} floats each)",
                 what, flat.size(), D, D, block);
  }
  std::vector<std::array<cplx, D * D>> out(flat.size() / block);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double* b = flat.data() + k * block;
    // Entry e = D*r + c reads b[2e] and b[2e + 1]. For D = 4 that is 8r + 2c, matching the header.
    for (std::size_t e = 0; e < D * D; ++e) out[k][e] = cplx(b[2 * e], b[2 * e + 1]);
  }
  return out;
}

}  // namespace

std::expected<NoisePlacement, Error> parse_noise_placement(std::optional<std::string_view> text) {
  if (!text) return NoisePlacement::Touch;
  std::string lower(*text);
  // Only ASCII letters are lowered, and the error message quotes the lowered text.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "gate" || lower == "per_gate" || lower == "gate_type") return NoisePlacement::Gate;
  if (lower == "touch" || lower == "touching" || lower == "per_touch") return NoisePlacement::Touch;
  return failf(ErrorKind::Value, "unknown placement '{}' (expected 'touch' or 'gate')", lower);
}

std::expected<KrausChannel1q, Error> kraus_1q_from_flat(std::span<const double> flat, std::string_view what) {
  return kraus_from_flat<2>(flat, what);
}

std::expected<KrausChannel2q, Error> kraus_2q_from_flat(std::span<const double> flat, std::string_view what) {
  return kraus_from_flat<4>(flat, what);
}

}  // namespace kq::dm
