#include "bind/shot_dict.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bind/ref.h"
#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/interrupt.h"

namespace kq::bind {
namespace {

// Writes the outcome of `key` to words[0 ..]: qubit q (character q when qubit zero comes
// first, else character n - 1 - q) is bit q % 64 of word q / 64. Eight characters at a
// time: the low bit of each byte ('0' is 0x30, '1' 0x31) gathered by one multiplication.
void pack_outcome(const std::string& key, QubitZero qubit_zero, std::uint64_t* words) {
  static_assert(std::endian::native == std::endian::little, "eight characters load as one little-endian word");
  constexpr std::uint64_t kLowBits = 0x0101010101010101u;
  const bool zero_first = qubit_zero == QubitZero::First;
  // The byte at the lowest address lands in bit 0 (qubit zero first) or in bit 7.
  const std::uint64_t gather = zero_first ? 0x0102040810204080u : 0x8040201008040201u;
  const char* text = key.data();
  const std::size_t n = key.size();
  for (std::size_t base = 0; base < n; base += 64) {
    const std::size_t width = std::min<std::size_t>(64, n - base);
    std::uint64_t word = 0;
    std::size_t q = 0;
    for (; q + 8 <= width; q += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, text + (zero_first ? base + q : n - base - q - 8), 8);
      word |= (((chunk & kLowBits) * gather) >> 56) << q;
    }
    for (; q < width; ++q) {
      word |= static_cast<std::uint64_t>(text[zero_first ? base + q : n - 1 - base - q] == '1') << q;
    }
    words[base / 64] = word;
  }
}

// The eight characters of every byte value, its bit 0 first.
constexpr auto kLowBitFirstText = [] {
  std::array<std::array<char, 8>, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned j = 0; j < 8; ++j) table[b][j] = ((b >> j) & 1u) ? '1' : '0';
  }
  return table;
}();

// Writes the n characters of the outcome packed in `words` (the inverse of pack_outcome).
void write_key(const std::uint64_t* words, std::size_t n, QubitZero qubit_zero, char* out) {
  if (qubit_zero == QubitZero::Last) {
    // Word w holds qubits 64w and up, which print from character n - 64w - width on.
    for (std::size_t w = 0; 64 * w < n; ++w) {
      const auto width = static_cast<unsigned>(std::min<std::size_t>(64, n - 64 * w));
      kq::write_bitstring(words[w], width, out + n - 64 * w - width);
    }
    return;
  }
  // Byte j of the outcome, qubits 8j to 8j + 7, prints from character 8j on.
  const std::size_t whole = n / 8;
  for (std::size_t j = 0; j < whole; ++j) {
    std::memcpy(out + 8 * j, kLowBitFirstText[(words[j / 8] >> (8 * (j % 8))) & 0xffu].data(), 8);
  }
  for (std::size_t q = 8 * whole; q < n; ++q) out[q] = static_cast<char>('0' + ((words[q / 64] >> (q % 64)) & 1u));
}

// The dict of the rows of `order`, in that order: `words(row)` points at the row's packed
// outcome, `counts(row)` gives its count. An ASCII str is its own key buffer: each key is
// written in place, once.
template <class Order, class Words, class Counts>
Result<Owned> dict_in_order(std::size_t n, QubitZero qubit_zero, const Order& order, Words words, Counts counts) {
  Ref dict(made(PyDict_New()));
  kq::InterruptPoll poll(4096);
  for (const auto& i : order) {
    if (poll.stop()) return pending();
    Ref key(made(PyUnicode_New(static_cast<Py_ssize_t>(n), 127)));
    write_key(words(i), n, qubit_zero, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(key.get())));
    Ref count(made(PyLong_FromUnsignedLongLong(counts(i))));
    if (PyDict_SetItem(dict.get(), key.get(), count.get()) < 0) api_call_failed();
  }
  return Owned{dict.release()};
}

Result<Owned> dict_of(const kq::OutcomeCounts& counts, QubitZero qubit_zero) {
  return dict_in_order(
      counts.n, qubit_zero, counts.entries, [](const kq::OutcomeCount& e) { return &e.index; },
      [](const kq::OutcomeCount& e) { return e.count; });
}

// Keys of up to 64 qubits: the outcomes as indices, put in order by a table over every
// index when that is at most four times as long as the entries, else by sorting.
Result<Owned> narrow_dict(const kq::ShotHistogram& histogram, std::size_t n, QubitZero qubit_zero) {
  kq::OutcomeCounts counts{static_cast<unsigned>(n), {}};
  counts.entries.reserve(histogram.size());
  for (const auto& [key, count] : histogram) {
    std::uint64_t index = 0;
    pack_outcome(key, qubit_zero, &index);
    counts.entries.push_back({index, count});
  }
  if (n < 62 && (std::uint64_t{1} << n) <= 4 * counts.entries.size()) {
    std::vector<std::uint64_t> by_index(std::size_t{1} << n, 0);  // counts are at least 1
    for (const kq::OutcomeCount& e : counts.entries) by_index[e.index] = e.count;
    counts.entries.clear();
    for (std::uint64_t i = 0; i < by_index.size(); ++i) {
      if (by_index[i] != 0) counts.entries.push_back({i, by_index[i]});
    }
  } else {
    std::sort(counts.entries.begin(), counts.entries.end(),
              [](const kq::OutcomeCount& a, const kq::OutcomeCount& b) { return a.index < b.index; });
  }
  return dict_of(counts, qubit_zero);
}

// Keys of more than 64 qubits (a stabilizer tableau holds up to 1024): each outcome packed
// into 64-bit words, word 0 lowest. Rows sort by the 64 bits from the highest one in which
// any two differ, held beside the row number; only rows equal there read their lower words.
Result<Owned> wide_dict(const kq::ShotHistogram& histogram, std::size_t n, QubitZero qubit_zero) {
  const std::size_t stride = (n + 63) / 64, rows = histogram.size();
  std::vector<std::uint64_t> words(rows * stride, 0), counts(rows);
  std::size_t row = 0;
  for (const auto& [key, count] : histogram) {
    pack_outcome(key, qubit_zero, words.data() + row * stride);
    counts[row++] = count;
  }
  std::vector<std::uint64_t> differs(stride, 0);
  for (std::size_t r = 1; r < rows; ++r) {
    for (std::size_t w = 0; w < stride; ++w) differs[w] |= words[r * stride + w] ^ words[w];
  }
  std::size_t top = stride - 1;
  while (top > 0 && differs[top] == 0) --top;
  // Bits [low, low + 64) of an outcome; bits above them are the same in every row.
  const std::size_t high_bit = 64 * top + (differs[top] == 0 ? 0 : 63 - std::countl_zero(differs[top]));
  const std::size_t low = high_bit >= 63 ? high_bit - 63 : 0, word = low / 64, shift = low % 64;
  struct Row {
    std::uint64_t lead;
    std::size_t row;
  };
  std::vector<Row> order(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint64_t* w = words.data() + r * stride;
    const std::uint64_t lead = shift == 0 ? w[word] : (w[word] >> shift) | (w[word + 1] << (64 - shift));
    order[r] = {lead, r};
  }
  std::sort(order.begin(), order.end(), [&](const Row& a, const Row& b) {
    if (a.lead != b.lead) return a.lead < b.lead;
    const std::uint64_t* wa = words.data() + a.row * stride;
    const std::uint64_t* wb = words.data() + b.row * stride;
    for (std::size_t w = word + 1; w-- > 0;) {
      if (wa[w] != wb[w]) return wa[w] < wb[w];
    }
    return false;
  });
  return dict_in_order(
      n, qubit_zero, order, [&](const Row& r) { return words.data() + r.row * stride; },
      [&](const Row& r) { return counts[r.row]; });
}

}  // namespace

Result<Owned> shot_dict(const kq::OutcomeCounts& counts) { return dict_of(counts, QubitZero::Last); }

Result<Owned> shot_dict(const kq::ShotHistogram& histogram, QubitZero qubit_zero) {
  // The map's hash order, and with it how the workers' parts were merged, never reaches
  // the dict: every key goes through its outcome and is written anew from it.
  const std::size_t n = histogram.empty() ? 0 : histogram.begin()->first.size();
  return n <= 64 ? narrow_dict(histogram, n, qubit_zero) : wide_dict(histogram, n, qubit_zero);
}

}  // namespace kq::bind
