/*
 * Converts gate records between Python tuples and the core NamedQubitGate and NamedGate types by
 * delegating to the generic tuple conversions, so element checks and their errors come from those.
 * In the Python direction the name, qubit list and parameter list are moved into the tuple.
 */
#pragma once
// Gate records as Python sees them: (name, qubits) and (name, qubits, params) tuples.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bind/extract.h"
#include "bind/to_python.h"
#include "kq/ir/circuit/named_gate.h"

namespace kq::bind {

template <>
struct Extract<kq::NamedQubitGate> {
  static Result<kq::NamedQubitGate> from(PyObject* o, const Ctx& ctx) {
    // A failed tuple extraction, such as a wrong length or element type, is passed on unchanged.
    auto t = Extract<std::tuple<std::string, std::vector<std::uint64_t>>>::from(o, ctx);
    if (!t) return std::unexpected(std::move(t.error()));
    return kq::NamedQubitGate{std::move(std::get<0>(*t)), std::move(std::get<1>(*t))};
  }
};

template <>
struct Extract<kq::NamedGate> {
  static Result<kq::NamedGate> from(PyObject* o, const Ctx& ctx) {
    auto t = Extract<std::tuple<std::string, std::vector<std::uint64_t>, std::vector<double>>>::from(o, ctx);
    if (!t) return std::unexpected(std::move(t.error()));
    return kq::NamedGate{std::move(std::get<0>(*t)), std::move(std::get<1>(*t)), std::move(std::get<2>(*t))};
  }
};

template <>
struct ToPython<kq::NamedQubitGate> {
  static PyObject* convert(kq::NamedQubitGate&& g) {
    return to_python(std::tuple(std::move(g.name), std::move(g.qubits)));
  }
};

template <>
struct ToPython<kq::NamedGate> {
  static PyObject* convert(kq::NamedGate&& g) {
    return to_python(std::tuple(std::move(g.name), std::move(g.qubits), std::move(g.params)));
  }
};

}  // namespace kq::bind
