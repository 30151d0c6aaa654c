#pragma once
// The rows MWPMDecoder and UnionFindDecoder share: the two classes differ only in the
// decoder they hold, so one table template serves both.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bind/class_type.h"
#include "kq/ir/base/interrupt.h"
#include "kq/qec/decoders.h"
#include "qec/code_result.h"

namespace kq::bind {
namespace qec_rows {

/// A syndrome argument: one byte per check.
struct Syndrome {
  std::vector<std::uint8_t> bytes;
};

}  // namespace qec_rows

// Syndromes are long lists of small ints (`tolist()` of an array): an exact list of exact
// ints 0 … 255 is read by index without the sequence protocol; anything else goes through
// the generic conversion and its messages.
template <>
struct Extract<qec_rows::Syndrome> {
  static Result<qec_rows::Syndrome> from(PyObject* o, const Ctx& ctx) {
    if (PyList_CheckExact(o)) {
      const Py_ssize_t n = PyList_GET_SIZE(o);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
      Py_ssize_t i = 0;
      for (; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(o, i);
        if (!PyLong_CheckExact(item)) break;
        int overflow = 0;
        const long v = PyLong_AsLongAndOverflow(item, &overflow);
        if (overflow != 0 || v < 0 || v > 255) break;
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
      }
      if (i == n) return qec_rows::Syndrome{std::move(bytes)};
    }
    auto bytes = Extract<std::vector<std::uint8_t>>::from(o, ctx);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return qec_rows::Syndrome{std::move(*bytes)};
  }
};

namespace qec_rows {

using SyndromeMap = std::vector<std::vector<std::uint64_t>>;

// Stores the data as given; nothing is validated.
template <class Decoder>
Decoder make(std::uint64_t n_data, SyndromeMap syndrome_qubit_map) {
  return Decoder(kq::qec::DecoderData{std::move(syndrome_qubit_map), n_data});
}

template <class Decoder>
Result<Decoder> for_repetition(std::uint64_t n) {
  auto data = from_qec(kq::qec::repetition_syndrome_map(n, qec_byte_budget()));
  if (!data) return std::unexpected(std::move(data.error()));
  return Decoder(std::move(*data));
}

/// The letter of a correction's Pauli byte.
inline const char* correction_letter(std::uint8_t pauli) {
  switch (pauli) {
    case kq::qec::kCorrectZ: return "Z";
    case kq::qec::kCorrectY: return "Y";
    default: return "X";
  }
}

// Ctrl-C stops a long decode: the host's check leaves KeyboardInterrupt set.
template <class Decoder>
Result<std::vector<std::tuple<std::uint64_t, std::string>>> decode(const Decoder& decoder, Syndrome syndrome) {
  kq::InterruptPoll poll;
  const std::optional<std::vector<kq::qec::Correction>> found =
      decoder.decode(syndrome.bytes, [&poll] { return poll.stop(); });
  if (!found) return pending();
  std::vector<std::tuple<std::uint64_t, std::string>> out;
  out.reserve(found->size());
  for (const kq::qec::Correction& c : *found) out.emplace_back(c.qubit, correction_letter(c.pauli));
  return out;
}

template <class Decoder>
struct Table {
  static constexpr auto constructor = ctor<&make<Decoder>>("(n_data, syndrome_qubit_map)");
  static constexpr auto methods = std::tuple{
      method<&for_repetition<Decoder>>("for_repetition(n)", "", kStatic),
      method<&decode<Decoder>>("decode(syndrome)", ""),
  };
  static constexpr const char* doc = "";
};

}  // namespace qec_rows
}  // namespace kq::bind
