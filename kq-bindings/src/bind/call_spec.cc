/*
 * Parses a binding row's signature text into a CallSpec and matches Python call arguments against
 * it. parse_call_spec rejects a required parameter after an optional one, so the required
 * parameters always form a prefix, and finish relies on that. match_fast and match_tuple share one
 * path: positionals fill slots in order, place_keyword places each keyword by name, and finish
 * reports missing required parameters and turns None into absent where allowed. Every failure sets
 * TypeError with a CPython-style message and returns false.
 */
#include "bind/call_spec.h"

#include <memory>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"

namespace kq::bind {
namespace {

// Strips only spaces; tabs and other whitespace stay part of the name or default.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void set_type_error(const std::string& text) { PyErr_SetString(PyExc_TypeError, text.c_str()); }

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'".
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'" + names[i] + "'";
  }
  return out;
}

bool too_many(const CallSpec& spec, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  // With no optional parameters the message reads "takes 2 positional arguments but 3 were given";
  // otherwise it reads "takes from 1 to 3 ...".
  if (spec.required == spec.params.size()) {
    set_type_error(fmt::format("{} takes {} positional arguments but {} {} given", spec.display,
                               spec.params.size(), given, verb));
  } else {
    set_type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given", spec.display,
                               spec.required, spec.params.size(), given, verb));
  }
  return false;
}

// Places one keyword argument; false with TypeError set.
bool place_keyword(const CallSpec& spec, PyObject* key, PyObject* value, PyObject** slots, bool* filled) {
  for (std::size_t i = 0; i < spec.params.size(); ++i) {
    // The key is tested as a string first, so a key that is not a string matches no parameter and
    // ends as an unexpected keyword.
    if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, spec.params[i].name.c_str()) == 0) {
      if (filled[i]) {
        set_type_error(fmt::format("{} got multiple values for argument '{}'", spec.display, spec.params[i].name));
        return false;
      }
      filled[i] = true;
      slots[i] = value;
      return true;
    }
  }
  // If str(key) or its UTF-8 form fails, that Python exception stands and no TypeError replaces
  // it.
  PyObject* s = PyObject_Str(key);
  if (!s) return false;
  const char* text = PyUnicode_AsUTF8(s);
  if (text) set_type_error(fmt::format("{} got an unexpected keyword argument '{}'", spec.display, text));
  Py_DECREF(s);
  return false;
}

// Missing required parameters, then None-as-absent for optional ones.
bool finish(const CallSpec& spec, PyObject** slots, const bool* filled) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < spec.required; ++i) {
    if (!filled[i]) missing.push_back(spec.params[i].name);
  }
  if (!missing.empty()) {
    set_type_error(fmt::format("{} missing {} required positional {}: {}", spec.display, missing.size(),
                               missing.size() == 1 ? "argument" : "arguments", quoted_list(missing)));
    return false;
  }
  // Only optional parameters are turned from None into absent; a required parameter passed None
  // keeps it.
  for (std::size_t i = spec.required; i < spec.params.size(); ++i) {
    if (slots[i] == Py_None && spec.params[i].none_is_absent) slots[i] = nullptr;
  }
  return true;
}

}  // namespace

CallSpec parse_call_spec(std::string_view owner, std::string_view signature, Family family) {
  CallSpec spec;
  spec.family = family;
  const std::size_t open = signature.find('(');
  // The signature must contain '(' and end in ')'; the parameter list is taken from between them.
  KQ_CHECK(open != std::string_view::npos && signature.back() == ')', "malformed binding signature '{}'", signature);
  spec.name = std::string(trim(signature.substr(0, open)));
  // A constructor row such as "(a, b)" has an empty name and is named "__new__".
  if (spec.name.empty()) spec.name = "__new__";
  spec.display = owner.empty() ? spec.name + "()" : fmt::format("{}.{}()", owner, spec.name);
  // For "sample(shots, seed=42)", open is 6, the name is "sample" and the list is "shots,
  // seed=42".
  std::string_view list = signature.substr(open + 1, signature.size() - open - 2);
  while (!trim(list).empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    // On the last item find gives npos, substr(0, npos) takes the whole rest, and the list becomes
    // empty, which ends the loop.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    ParamSpec p;
    const std::size_t eq = item.find('=');
    p.name = std::string(trim(item.substr(0, eq)));
    if (eq != std::string_view::npos) {
      p.default_text = std::string(trim(item.substr(eq + 1)));
      p.required = false;
      // The toolchain family treats None as absent for every optional parameter; the circuit
      // family does so only where the default text is exactly "None".
      p.none_is_absent = family == Family::Toolchain || p.default_text == "None";
    }
    KQ_CHECK(!p.name.empty(), "malformed binding signature '{}'", signature);
    KQ_CHECK(!p.required || spec.params.empty() || spec.params.back().required,
             "required parameter after an optional one in '{}'", signature);
    if (p.required) ++spec.required;
    spec.params.push_back(std::move(p));
  }
  return spec;
}

std::string text_signature(const CallSpec& spec, bool with_self) {
  std::string out = "(";
  if (with_self) out += "$self";
  for (std::size_t i = 0; i < spec.params.size(); ++i) {
    // With self, every parameter is preceded by ", ", as in "($self, shots, seed=42)"; without
    // self, every parameter but the first is.
    if (with_self || i > 0) out += ", ";
    out += spec.params[i].name;
    if (!spec.params[i].required) out += "=" + spec.params[i].default_text;
  }
  return out + ")";
}

std::string signature_doc(std::string_view name, std::string_view signature, std::string_view doc) {
  // For example, name "f" with "(x)" and doc "Doc." gives "f(x)\n--\n\nDoc.", the layout CPython
  // reads __text_signature__ from.
  return fmt::format("{}{}\n--\n\n{}", name, signature, doc);
}

bool match_fast(const CallSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots) {
  const std::size_t n = spec.params.size();
  // Too many positionals are refused before any slot is written, so slots never needs room beyond
  // one entry per parameter.
  if (nargs > static_cast<Py_ssize_t>(n)) return too_many(spec, nargs);
  // The flags start false; a flag is set when positional or keyword matching fills that parameter,
  // so place_keyword can detect a duplicate.
  auto filled = std::make_unique<bool[]>(n + 1);
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    slots[i] = args[i];
    filled[static_cast<std::size_t>(i)] = true;
  }
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the fast-call vector the keyword values follow the positionals, so the k-th name in
      // kwnames pairs with args[nargs + k].
      if (!place_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots,
                         filled.get()))
        return false;
    }
  }
  return finish(spec, slots, filled.get());
}

bool match_tuple(const CallSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const std::size_t n = spec.params.size();
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > static_cast<Py_ssize_t>(n)) return too_many(spec, nargs);
  auto filled = std::make_unique<bool[]>(n + 1);
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    slots[i] = PyTuple_GET_ITEM(args, i);
    filled[static_cast<std::size_t>(i)] = true;
  }
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // PyDict_Next yields borrowed key and value references, matching the borrowed slots that the
    // fast path stores.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!place_keyword(spec, key, value, slots, filled.get())) return false;
    }
  }
  return finish(spec, slots, filled.get());
}

}  // namespace kq::bind
