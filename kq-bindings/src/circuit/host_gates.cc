/*
 * Reads each element of a host circuit's _gates list into a core NamedGate record, taken from its
 * name, qubits and params attributes. A name that is not a str goes through str() and is then
 * upper-cased with str.upper. Qubit and parameter elements that fail to convert read as 0 and 0.0,
 * unless discard_conversion_error keeps the error pending. A failed attribute lookup or a non-list
 * attribute stops the whole read with that error.
 */
#include "circuit/host_gates.h"

#include "bind/extract.h"
#include "bind/ref.h"
#include "circuit/circuit_args.h"

namespace kq::bind {
namespace {

Result<PyObject*> require_list(PyObject* o) {
  if (!PyList_Check(o)) return cannot_convert(o, "list");
  return o;
}

// Walks `list` by index while below both its current and its starting length.
template <class Visit>
Result<void> walk(PyObject* list, Visit&& visit) {
  // Bounding by the starting length keeps a list that grows during the walk from being walked
  // without end; checking the current length at each step keeps the index valid if the list
  // shrinks while visit runs Python code.
  const Py_ssize_t start = PyList_GET_SIZE(list);
  for (Py_ssize_t i = 0; i < start && i < PyList_GET_SIZE(list); ++i) {
    // The item holds its own reference, so it survives if the list drops it during visit.
    Ref item(Py_NewRef(PyList_GET_ITEM(list, i)));
    if (auto r = visit(item.get()); !r) return r;
  }
  return {};
}

Result<std::string> upper_name(PyObject* gate) {
  Ref name(PyObject_GetAttrString(gate, "name"));
  if (!name) return pending();
  // A name object whose str() is "h" becomes the text "h" here and "H" after upper-casing.
  Ref text(PyUnicode_Check(name.get()) ? Py_NewRef(name.get()) : PyObject_Str(name.get()));
  if (!text) return pending();
  return case_mapped_text(text.get(), "upper");
}

}  // namespace

Result<std::vector<kq::NamedGate>> read_host_gates(PyObject* circuit) {
  Ref gates(PyObject_GetAttrString(circuit, "_gates"));
  if (!gates) return pending();
  if (auto ok = require_list(gates.get()); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<kq::NamedGate> out;
  // The reservation uses the starting length, which walk never reads past.
  out.reserve(static_cast<std::size_t>(PyList_GET_SIZE(gates.get())));
  auto done = walk(gates.get(), [&](PyObject* gate) -> Result<void> {
    kq::NamedGate g;
    auto name = upper_name(gate);
    if (!name) return std::unexpected(std::move(name.error()));
    g.name = std::move(*name);
    Ref qubits(PyObject_GetAttrString(gate, "qubits"));
    if (!qubits) return pending();
    if (auto ok = require_list(qubits.get()); !ok) return std::unexpected(std::move(ok.error()));
    auto q = walk(qubits.get(), [&](PyObject* e) -> Result<void> {
      auto v = extract_u64(e);
      if (!v) {
        if (auto dropped = discard_conversion_error(); !dropped) return dropped;
      }
      // For example, qubits [0, "x", 2] read as [0, 0, 2] when "x" fails with an ordinary
      // conversion error.
      g.qubits.push_back(v ? *v : 0);
      return {};
    });
    if (!q) return q;
    Ref params(PyObject_GetAttrString(gate, "params"));
    if (!params) return pending();
    if (auto ok = require_list(params.get()); !ok) return std::unexpected(std::move(ok.error()));
    auto p = walk(params.get(), [&](PyObject* e) -> Result<void> {
      auto v = extract_f64(e);
      if (!v) {
        if (auto dropped = discard_conversion_error(); !dropped) return dropped;
      }
      g.params.push_back(v ? *v : 0.0);
      return {};
    });
    if (!p) return p;
    out.push_back(std::move(g));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace kq::bind
