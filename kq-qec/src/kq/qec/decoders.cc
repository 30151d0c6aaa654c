#include "kq/qec/decoders.h"

#include <algorithm>

#include <fmt/format.h>

#include "kq/qec/byte_budget.h"
#include "kq/qec/defect_matching.h"

namespace kq::qec {
namespace {

// Collects the qubits of one match or cluster and writes them out ascending, dropping
// qubits named an even number of times.
class CorrectionWriter {
 public:
  CorrectionWriter(const DecoderGraph& graph, std::vector<Correction>& out) : graph_(graph), out_(out) {}

  void boundary(std::uint64_t check) { graph_.append_boundary_path(check, qubits_); }

  void pair(std::uint64_t a, std::uint64_t b) {
    if (graph_.append_pair_path(a, b, scratch_, qubits_)) return;
    boundary(a);
    boundary(b);
  }

  void flush() {
    std::sort(qubits_.begin(), qubits_.end());
    for (std::size_t i = 0; i < qubits_.size();) {
      std::size_t j = i;
      while (j < qubits_.size() && qubits_[j] == qubits_[i]) ++j;
      if ((j - i) % 2 == 1) out_.push_back({qubits_[i], kCorrectX});
      i = j;
    }
    qubits_.clear();
  }

 private:
  const DecoderGraph& graph_;
  std::vector<Correction>& out_;
  std::vector<std::uint64_t> qubits_;
  PathScratch scratch_;
};

}  // namespace

std::vector<std::vector<std::uint64_t>> chain_syndrome_map(std::uint64_t first, std::uint64_t end) {
  std::vector<std::vector<std::uint64_t>> map;
  if (end <= first) return map;
  map.reserve(end - first);
  for (std::uint64_t i = first; i < end; ++i) map.push_back({i, i + 1});
  return map;
}

CodeResult<DecoderData> repetition_syndrome_map(std::uint64_t n, std::uint64_t max_bytes) {
  const std::uint64_t entries = n < 2 ? 0 : n - 1;
  if (auto refusal = check_budget(nested_list_bytes(entries, sizeof(std::vector<std::uint64_t>), 2,
                                                    sizeof(std::uint64_t)),
                                  max_bytes, fmt::format("repetition decoder map of {} qubits", n))) {
    return std::unexpected(std::move(*refusal));
  }
  return DecoderData{chain_syndrome_map(0, entries), n};
}

std::vector<Correction> MWPMDecoder::decode(std::span<const std::uint8_t> syndrome) const {
  const std::vector<std::uint64_t> defects = collect_defects(syndrome);
  std::vector<Correction> out;
  CorrectionWriter writer(graph(), out);
  for (const Match& m : greedy_matches(defects)) {
    if (m.b == kBoundaryMatch) {
      writer.boundary(m.a);
    } else {
      writer.pair(m.a, m.b);
    }
    writer.flush();
  }
  return out;
}

std::vector<Correction> UnionFindDecoder::decode(std::span<const std::uint8_t> syndrome) const {
  const std::vector<std::uint64_t> defects = collect_defects(syndrome);
  std::vector<Correction> out;
  CorrectionWriter writer(graph(), out);
  for (const Cluster& c : union_find_clusters(defects)) {
    std::size_t k = c.begin, end = c.end;
    if ((end - k) % 2 == 1) {
      const std::uint64_t first = defects[k], last = defects[end - 1];
      if (graph().boundary_distance(last) < graph().boundary_distance(first)) {
        writer.boundary(last);
        --end;
      } else {
        writer.boundary(first);
        ++k;
      }
    }
    for (; k < end; k += 2) writer.pair(defects[k], defects[k + 1]);
    writer.flush();
  }
  return out;
}

}  // namespace kq::qec
