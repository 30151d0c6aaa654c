#pragma once
// Syndrome decoders: a syndrome (one byte per check, non-zero = fired) becomes X
// corrections on data qubits, found in the decoder graph of the map. MWPMDecoder pairs
// the fired checks greedily by graph distance (nearest pairs first; it is not a
// minimum-weight perfect matching); UnionFindDecoder grows clusters around them until
// each can be closed. Either way the corrections fire the measured checks again.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kq/qec/cluster_growth.h"
#include "kq/qec/codes.h"
#include "kq/qec/decoder_graph.h"
#include "kq/qec/defect_matching.h"
#include "kq/qec/scratch_cache.h"
#include "kq/qec/stop_poll.h"

namespace kq::qec {

/// What a decoder is built from: per check (syndrome bit) the data qubits it touches, and
/// the data-qubit count, which is stored and reported but not used by decoding.
struct DecoderData {
  std::vector<std::vector<std::uint64_t>> syndrome_qubit_map;
  std::uint64_t n_data = 0;
};

/// Pauli bytes of a correction (an encoding of their own, unlike the checks' bytes).
inline constexpr std::uint8_t kCorrectX = 0;
inline constexpr std::uint8_t kCorrectZ = 1;
inline constexpr std::uint8_t kCorrectY = 2;

struct Correction {
  std::uint64_t qubit = 0;
  std::uint8_t pauli = kCorrectX;
  bool operator==(const Correction&) const = default;
};

/// Entries [i, i + 1] for i = first … end-1; empty when end <= first.
std::vector<std::vector<std::uint64_t>> chain_syndrome_map(std::uint64_t first, std::uint64_t end);

/// The decoder data of the repetition code of n data qubits: [[0, 1], …, [n-2, n-1]] (empty
/// for n < 2) and n_data n. Refuses a map above `max_bytes` (Memory) before building it.
CodeResult<DecoderData> repetition_syndrome_map(std::uint64_t n, std::uint64_t max_bytes = kNoByteLimit);

/// Decoder data with the decoder graph of its map, built once for many decode calls.
class SyndromeDecoder {
 public:
  explicit SyndromeDecoder(DecoderData data) : data_(std::move(data)), graph_(data_.syndrome_qubit_map) {}
  const DecoderData& data() const { return data_; }
  const DecoderGraph& graph() const { return graph_; }

 private:
  DecoderData data_;
  DecoderGraph graph_;
};

/// Corrections come per match or cluster, in the order found, qubits ascending within
/// one. A qubit is named at most once: qubits the paths name an even number of times are
/// dropped (X twice is no correction), the others kept where they first appear. So the
/// output is at most as long as the distinct qubits of the map (`n_data` for a map of
/// the code's own qubits). A defect off the map or without a path to the boundary gets
/// nothing. Each decode has a form that asks `stop` now and then on the calling thread
/// and gives nullopt once it answers true.
class MWPMDecoder : public SyndromeDecoder {
 public:
  using SyndromeDecoder::SyndromeDecoder;
  /// Greedy pairing by graph distance (defect_matching.h); a pair becomes a shortest path
  /// between its checks, which may pass through the boundary, the last odd defect a
  /// shortest path to the boundary. A pair that no path joins sends each of its defects to
  /// the boundary instead.
  std::vector<Correction> decode(std::span<const std::uint8_t> syndrome) const;
  std::optional<std::vector<Correction>> decode(std::span<const std::uint8_t> syndrome, const StopCheck& stop) const;

 private:
  struct Scratch {
    MatchScratch match;
    PathScratch path;
  };
  ScratchCache<Scratch> scratch_;
};

class UnionFindDecoder : public SyndromeDecoder {
 public:
  using SyndromeDecoder::SyndromeDecoder;
  /// Grown and peeled clusters (cluster_growth.h), in ascending order of their first defect.
  std::vector<Correction> decode(std::span<const std::uint8_t> syndrome) const;
  std::optional<std::vector<Correction>> decode(std::span<const std::uint8_t> syndrome, const StopCheck& stop) const;

 private:
  ScratchCache<ClusterScratch> scratch_;
};

}  // namespace kq::qec
