// Python class MWPMDecoder: greedy nearest-defect syndrome decoder.
#include "qec/mwpm_decoder.h"

#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor =
      ctor<&unbuilt_constructor<MwpmDecoderClass, Any, Any>>(
          "(n_data, syndrome_qubit_map)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "";
};

}  // namespace

PyTypeObject* MwpmDecoderClass::type() { return class_type<MwpmDecoderClass, Table>(); }

}  // namespace kq::bind
