#pragma once
// Python class Compiler: the compile configuration and its pipeline.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; compiler.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/compiler/compiler.h"

namespace kq::bind {

struct CompilerClass {
  static constexpr const char* name = "Compiler";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::compiler::Compiler;
  static PyTypeObject* type();
};

template <>
struct ClassOf<CompilerClass::Core> {
  using type = CompilerClass;
};

}  // namespace kq::bind
