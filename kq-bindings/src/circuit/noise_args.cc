/*
 * Converts the noise arguments of the noisy density-matrix methods into the core noise model. The
 * placement string is parsed first, then each one-qubit Kraus list, then each two-qubit Kraus list
 * with its optional ordered target pair. The first core refusal ends the conversion and is
 * returned as the binding's error, so later items are never checked.
 */
#include "circuit/noise_args.h"

#include <array>

#include <fmt/format.h>

namespace kq::bind {

Result<kq::dm::NoiseModel> noise_model_from_python(const NoiseOpsArg& noise_ops, const Noise2qOpsArg& noise_2q_ops,
                                                   const std::optional<std::string>& placement,
                                                   const Noise2qTargetsArg& noise_2q_targets) {
  kq::dm::NoiseModel model;
  auto where = kq::dm::parse_noise_placement(placement ? std::optional<std::string_view>(*placement) : std::nullopt);
  if (!where) return core_error(std::move(where.error()));
  model.placement = *where;
  model.one_qubit.reserve(noise_ops.size());
  for (std::size_t i = 0; i < noise_ops.size(); ++i) {
    auto ops = kq::dm::kraus_1q_from_flat(noise_ops[i].second, fmt::format("noise_ops item {}", i));
    if (!ops) return core_error(std::move(ops.error()));
    model.one_qubit.push_back({noise_ops[i].first, std::move(*ops)});
  }
  // With no two-qubit list, two_qubit stays empty and any noise_2q_targets are ignored.
  if (!noise_2q_ops) return model;
  model.two_qubit.reserve(noise_2q_ops->size());
  for (std::size_t i = 0; i < noise_2q_ops->size(); ++i) {
    auto ops = kq::dm::kraus_2q_from_flat((*noise_2q_ops)[i], fmt::format("noise_2q_ops item {}", i));
    if (!ops) return core_error(std::move(ops.error()));
    kq::dm::PairNoiseChannel ch{std::nullopt, std::move(*ops)};
    // Targets match channels by index. A missing list, a list shorter than i, or a None entry
    // leaves target empty, so the channel fires on every pair.
    if (noise_2q_targets && i < noise_2q_targets->size() && (*noise_2q_targets)[i]) {
      const auto& [q0, q1] = *(*noise_2q_targets)[i];
      ch.target = std::array<std::uint64_t, 2>{q0, q1};
    }
    model.two_qubit.push_back(std::move(ch));
  }
  return model;
}

}  // namespace kq::bind
