#pragma once
// Python class UnionFindDecoder: cluster-growing syndrome decoder.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; union_find_decoder.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/qec/decoders.h"

namespace kq::bind {

struct UnionFindDecoderClass {
  static constexpr const char* name = "UnionFindDecoder";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::qec::UnionFindDecoder;
  static PyTypeObject* type();
};

template <>
struct ClassOf<UnionFindDecoderClass::Core> {
  using type = UnionFindDecoderClass;
};

}  // namespace kq::bind
