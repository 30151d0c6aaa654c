#pragma once
// How the greedy decoder pairs the fired checks (defects) before any path is drawn: by
// their distance in the decoder graph, nearest pairs first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kq/qec/decoder_graph.h"
#include "kq/qec/stop_poll.h"

namespace kq::qec {

/// The partner of a defect matched to the boundary.
inline constexpr std::uint64_t kBoundaryMatch = UINT64_MAX;

/// Defect a paired with defect b (a < b), or matched to the boundary (b = kBoundaryMatch).
struct Match {
  std::uint64_t a = 0;
  std::uint64_t b = kBoundaryMatch;
  bool operator==(const Match&) const = default;
};

/// Ascending indices of the non-zero bytes of `syndrome`.
std::vector<std::uint64_t> collect_defects(std::span<const std::uint8_t> syndrome);

/// Search state of the greedy pairing, at rest between calls: no position set, and
/// stamps below the generation (which only grows).
struct MatchScratch {
  std::vector<std::size_t> position;
  std::vector<std::uint64_t> stamp;
  std::uint64_t generation = 0;
};

/// Greedy pairing of ascending `defects`: repeatedly the remaining pair (a, b) with the
/// smallest distance, the lowest (a, b) among equals, until at most one is left, which
/// goes to the boundary as the last match. The distance is the length of a shortest path
/// over checks only (never through the boundary node, so on a chain it is the index gap);
/// pairs that no such path joins (a defect off the graph included) are the farthest of
/// all, so they come last, in ascending order. The same matches as rescanning every
/// remaining pair for the first strictly nearest one, found by breadth-first searches that
/// grow one step per round from every unmatched defect and end once no two of them can
/// still meet. Nullopt when `poll` asks to stop.
std::optional<std::vector<Match>> greedy_matches(const DecoderGraph& graph, std::span<const std::uint64_t> defects,
                                                 StopPoll& poll, MatchScratch& scratch);

/// Root of `x` in the forest `parent`, every node on the way re-pointed at it.
/// Precondition: x < parent.size().
std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x);

}  // namespace kq::qec
