#pragma once
// Python class QECCode: stabilizer code layouts.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; qec_code.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/qec/codes.h"

namespace kq::bind {

struct QecCodeClass {
  static constexpr const char* name = "QECCode";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::qec::CodeCounts;
  static PyTypeObject* type();
};

template <>
struct ClassOf<QecCodeClass::Core> {
  using type = QecCodeClass;
};

}  // namespace kq::bind
