#pragma once
// The parameter list of one callable, parsed once from its row's signature text, and the
// matching of Python's positional and keyword arguments to it. The same text yields the
// docstring's text signature, so the parser and the signature cannot drift apart.
#include <string>
#include <string_view>
#include <vector>

#include "bind/python.h"

namespace kq::bind {

/// Which Parts' conventions a callable follows: the circuit classes and module functions,
/// or the toolchain classes. They differ in how None and wrong-length tuples are taken.
enum class Family : unsigned char { Circuit, Toolchain };

struct ParamSpec {
  std::string name;
  std::string default_text;  ///< as shown in the text signature; empty when required
  bool required = true;
  bool none_is_absent = false;  ///< an optional parameter passed None counts as omitted
};

/// Parsed form of a row signature such as "sample(shots, seed=42)".
struct CallSpec {
  std::string name;     ///< "sample"; "__new__" for constructors
  std::string display;  ///< "State.sample()" or "hamiltonian_expval()", for messages
  std::vector<ParamSpec> params;
  std::size_t required = 0;
  Family family = Family::Circuit;
};

/// Parses `signature` ("name(a, b=1)", or "(a, b)" for a constructor). `owner` is the
/// class name, empty for module functions. Optional parameters count None as absent for
/// the toolchain family, and for the circuit family only where the default is None.
CallSpec parse_call_spec(std::string_view owner, std::string_view signature, Family family);

/// The parameter list as Python shows it: "($self, a, b=1)" (`with_self`) or "(a, b=1)".
std::string text_signature(const CallSpec& spec, bool with_self);

/// CPython's text-signature docstring form: name, signature, "--", an empty line, doc.
std::string signature_doc(std::string_view name, std::string_view signature, std::string_view doc);

/// Fills `slots` (one per parameter, borrowed references, nullptr = absent) from a
/// fast-call argument vector. False with TypeError set on a matching failure.
bool match_fast(const CallSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots);

/// The same for an argument tuple and keyword dict (constructors).
bool match_tuple(const CallSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots);

}  // namespace kq::bind
