/*
 * Creates binding classes from slot lists. keep gives the strings CPython holds a home for the
 * whole process, and make_class adds the required zero entry.
 */
#include "bind/class_type.h"

#include <deque>

namespace kq::bind {

const char* keep(std::string text) {
  static auto* store = new std::deque<std::string>();  // held by CPython for the process
  // A deque never moves its elements on emplace_back, so every pointer returned earlier stays
  // valid.
  return store->emplace_back(std::move(text)).c_str();
}

PyTypeObject* make_class(const char* name, std::size_t basicsize, std::vector<PyType_Slot> slots) {
  slots.push_back({0, nullptr});
  auto* kept_slots = new std::vector<PyType_Slot>(std::move(slots));
  auto* spec = new PyType_Spec{keep(fmt::format("builtins.{}", name)), static_cast<int>(basicsize), 0,
                               Py_TPFLAGS_DEFAULT, kept_slots->data()};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

}  // namespace kq::bind
