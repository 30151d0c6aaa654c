// Python class UnionFindDecoder: cluster-growing syndrome decoder.
#include "qec/union_find_decoder.h"

#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor =
      ctor<&unbuilt_constructor<UnionFindDecoderClass, Any, Any>>(
          "(n_data, syndrome_qubit_map)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "";
};

}  // namespace

PyTypeObject* UnionFindDecoderClass::type() { return class_type<UnionFindDecoderClass, Table>(); }

}  // namespace kq::bind
