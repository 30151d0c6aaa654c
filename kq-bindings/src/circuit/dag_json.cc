/*
 * Reads a str argument as a UTF-8 view without a copy, and passes JSON writing and reading to the
 * core, turning core failures into Python errors.
 */
#include "circuit/dag_json.h"

#include "kq/ir/base/building_note.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::bind {

Result<TextView> Extract<TextView>::from(PyObject* o, const Ctx&) {
  if (!PyUnicode_Check(o)) return cannot_convert(o, "str");
  Py_ssize_t n = 0;
  // The bytes belong to the str object, so the view lasts only while the call holds it; a null
  // return leaves Python's error pending.
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) return pending();
  return TextView{std::string_view(s, static_cast<std::size_t>(n))};
}

Result<std::string> dag_to_json(const kq::QuantumDAG& dag) {
  return from_core(kq::json::write_dag_json(dag));
}

Result<kq::QuantumDAG> dag_from_json(TextView json) {
  const kq::BuildingNote note("a circuit from a JSON text of {} bytes", json.text.size());
  return from_core(kq::json::read_dag_json(json.text));
}

}  // namespace kq::bind
