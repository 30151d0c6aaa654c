#include "bind/shot_dict.h"

#include <algorithm>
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

// Adds each row of `rows` to `dict`, in order: `key(row, out)` writes the row's n characters,
// `count(row)` gives its count. An ASCII str is its own key buffer: each key is written in
// place, once.
template <class Rows, class Key, class Count>
Result<Owned> dict_of(std::size_t n, const Rows& rows, Key key, Count count) {
  Ref dict(made(PyDict_New()));
  kq::InterruptPoll poll(4096);
  for (const auto& row : rows) {
    if (poll.stop()) return pending();
    Ref text(made(PyUnicode_New(static_cast<Py_ssize_t>(n), 127)));
    if (n > 0) key(row, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get())));
    Ref value(made(PyLong_FromUnsignedLongLong(count(row))));
    if (PyDict_SetItem(dict.get(), text.get(), value.get()) < 0) api_call_failed();
  }
  return Owned{dict.release()};
}

using Entry = kq::ShotHistogram::value_type;

// The entries of `histogram` (keys of n characters) in ascending outcome order. Each
// outcome is packed into 64-bit words, word 0 lowest; rows sort by the 64 bits from the
// highest one in which any two differ, held beside the entry, and only rows equal there
// (keys of more than 64 qubits, a stabilizer tableau's up to 1024) read their lower words.
std::vector<const Entry*> ascending(const kq::ShotHistogram& histogram, std::size_t n, QubitZero qubit_zero) {
  const std::size_t stride = std::max<std::size_t>(1, (n + 63) / 64), rows = histogram.size();
  std::vector<std::uint64_t> words(rows * stride, 0);
  std::vector<const Entry*> entries;
  entries.reserve(rows);
  for (const Entry& e : histogram) {
    pack_outcome(e.first, qubit_zero, words.data() + entries.size() * stride);
    entries.push_back(&e);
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
  std::vector<const Entry*> out(rows);
  for (std::size_t r = 0; r < rows; ++r) out[r] = entries[order[r].row];
  return out;
}

}  // namespace

Result<Owned> shot_dict(const kq::OutcomeCounts& counts) {
  return dict_of(
      counts.n, counts.entries,
      [&](const kq::OutcomeCount& e, char* out) { kq::write_bitstring(e.index, counts.n, out); },
      [](const kq::OutcomeCount& e) { return e.count; });
}

Result<Owned> shot_dict(const kq::ShotHistogram& histogram, QubitZero qubit_zero) {
  // The map's hash order, and with it how the workers' parts were merged, never reaches
  // the dict: the entries go in by their outcomes, each key copied as the sampler wrote it.
  const std::size_t n = histogram.empty() ? 0 : histogram.begin()->first.size();
  return dict_of(
      n, ascending(histogram, n, qubit_zero), [n](const Entry* e, char* out) { std::memcpy(out, e->first.data(), n); },
      [](const Entry* e) { return e->second; });
}

}  // namespace kq::bind
