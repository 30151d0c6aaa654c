#pragma once
// Python class MWPMDecoder: greedy nearest-defect syndrome decoder.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; mwpm_decoder.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/qec/decoders.h"

namespace kq::bind {

struct MwpmDecoderClass {
  static constexpr const char* name = "MWPMDecoder";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::qec::MWPMDecoder;
  static PyTypeObject* type();
};

template <>
struct ClassOf<MwpmDecoderClass::Core> {
  using type = MwpmDecoderClass;
};

}  // namespace kq::bind
