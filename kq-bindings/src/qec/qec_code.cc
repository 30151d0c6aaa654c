// Python class QECCode: stabilizer code layouts.
#include "qec/qec_code.h"

#include <tuple>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around QEC codes.";
};

}  // namespace

PyTypeObject* QecCodeClass::type() { return class_type<QecCodeClass, Table>(); }

}  // namespace kq::bind
