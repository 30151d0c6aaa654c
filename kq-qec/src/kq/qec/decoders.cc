/*
 * Turns a syndrome into corrections. MWPMDecoder passes the defects to greedy_matches and writes
 * each match's path through CorrectionWriter, while UnionFindDecoder uses the qubits
 * grown_cluster_qubits returns. Both return an empty list without searching when no check fired.
 * Otherwise they take working memory from their ScratchCache and give it back before returning,
 * and they return nullopt when the poll reports a stop.
 */
#include "kq/qec/decoders.h"

#include <algorithm>

#include <fmt/format.h>

#include "kq/qec/byte_budget.h"

namespace kq::qec {
namespace {

// Collects the qubits of the matches in order and writes out those named an odd number
// of times, each where it first appears.
class CorrectionWriter {
 public:
  CorrectionWriter(const DecoderGraph& graph, StopPoll& poll, PathScratch& scratch)
      : graph_(graph), poll_(poll), scratch_(scratch) {}

  // A defect with no path to the boundary adds nothing, since the false result is ignored.
  void boundary(std::uint64_t check) { graph_.append_boundary_path(check, match_); }

  void pair(std::uint64_t a, std::uint64_t b) {
    // append_pair_path returns false both on a stop and when no path joins the pair. The poll
    // tells the two apart, and only the second case sends each defect to the boundary.
    if (graph_.append_pair_path(a, b, scratch_, match_, poll_) || poll_.stop(0)) return;
    boundary(a);
    boundary(b);
  }

  // Ends one match: its qubits ascending.
  void flush() {
    std::sort(match_.begin(), match_.end());
    // place is a running index over all matches, so earlier matches keep earlier places.
    for (const std::uint64_t q : match_) named_.push_back({q, named_.size()});
    match_.clear();
  }

  std::vector<Correction> corrections() {
    // Sorting by (qubit, place) puts each qubit's lowest place first in its run. On the 11-qubit
    // chain with defects 1, 2, 3, the pair (1, 2) names qubit 2, then 3's boundary path names 0,
    // 1, 2, 3. Qubit 2 appears twice and is dropped, leaving 0, 1, 3.
    std::sort(named_.begin(), named_.end());
    std::vector<Named> kept;
    for (std::size_t i = 0; i < named_.size();) {
      std::size_t j = i;
      while (j < named_.size() && named_[j].qubit == named_[i].qubit) ++j;
      if ((j - i) % 2 == 1) kept.push_back(named_[i]);
      i = j;
    }
    std::sort(kept.begin(), kept.end(), [](const Named& x, const Named& y) { return x.place < y.place; });
    std::vector<Correction> out;
    out.reserve(kept.size());
    for (const Named& k : kept) out.push_back({k.qubit, kCorrectX});
    return out;
  }

 private:
  struct Named {
    std::uint64_t qubit, place;
    auto operator<=>(const Named&) const = default;
  };
  const DecoderGraph& graph_;
  StopPoll& poll_;
  std::vector<std::uint64_t> match_;
  std::vector<Named> named_;
  PathScratch& scratch_;
};

const StopCheck kNeverStop;

}  // namespace

std::vector<std::vector<std::uint64_t>> chain_syndrome_map(std::uint64_t first, std::uint64_t end) {
  std::vector<std::vector<std::uint64_t>> map;
  // Returning first keeps end - first from wrapping when end < first.
  if (end <= first) return map;
  map.reserve(end - first);
  for (std::uint64_t i = first; i < end; ++i) map.push_back({i, i + 1});
  return map;
}

CodeResult<DecoderData> repetition_syndrome_map(std::uint64_t n, std::uint64_t max_bytes) {
  // n < 2 gives zero entries instead of a wrapped n - 1.
  const std::uint64_t entries = n < 2 ? 0 : n - 1;
  // The budget is checked against an estimate for `entries` lists of two 64-bit values, before any
  // list is built.
  if (auto refusal = check_budget(nested_list_bytes(entries, sizeof(std::vector<std::uint64_t>), 2,
                                                    sizeof(std::uint64_t)),
                                  max_bytes, fmt::format("repetition decoder map of {} qubits", n))) {
    return std::unexpected(std::move(*refusal));
  }
  return DecoderData{chain_syndrome_map(0, entries), n};
}

std::vector<Correction> MWPMDecoder::decode(std::span<const std::uint8_t> syndrome) const {
  return *decode(syndrome, kNeverStop);
}

std::optional<std::vector<Correction>> MWPMDecoder::decode(std::span<const std::uint8_t> syndrome,
                                                           const StopCheck& stop) const {
  const std::vector<std::uint64_t> defects = collect_defects(syndrome);
  if (defects.empty()) return std::vector<Correction>{};
  StopPoll poll(stop);
  std::unique_ptr<Scratch> scratch = scratch_.take();
  std::optional<std::vector<Correction>> out;
  if (const auto matches = greedy_matches(graph(), defects, poll, scratch->match)) {
    CorrectionWriter writer(graph(), poll, scratch->path);
    for (const Match& m : *matches) {
      if (m.b == kBoundaryMatch) {
        writer.boundary(m.a);
      } else {
        writer.pair(m.a, m.b);
      }
      // Flushing after each match keeps that match's qubits ascending, while the matches stay in
      // the order greedy_matches returned them.
      writer.flush();
    }
    // A stop reported while paths were written leaves out empty, so a partial correction is never
    // returned.
    if (!poll.stop(0)) out = writer.corrections();
  }
  scratch_.give(std::move(scratch));
  return out;
}

std::vector<Correction> UnionFindDecoder::decode(std::span<const std::uint8_t> syndrome) const {
  return *decode(syndrome, kNeverStop);
}

std::optional<std::vector<Correction>> UnionFindDecoder::decode(std::span<const std::uint8_t> syndrome,
                                                                const StopCheck& stop) const {
  const std::vector<std::uint64_t> defects = collect_defects(syndrome);
  if (defects.empty()) return std::vector<Correction>{};
  StopPoll poll(stop);
  std::unique_ptr<ClusterScratch> scratch = scratch_.take();
  const std::optional<std::vector<std::uint64_t>> qubits = grown_cluster_qubits(graph(), defects, poll, *scratch);
  // The scratch goes back before the result is checked, so a stopped decode returns it as well.
  scratch_.give(std::move(scratch));
  if (!qubits) return std::nullopt;
  std::vector<Correction> out;
  out.reserve(qubits->size());
  for (const std::uint64_t q : *qubits) out.push_back({q, kCorrectX});
  return out;
}

}  // namespace kq::qec
