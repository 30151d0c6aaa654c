/*
 * Builds CompileError's text: unsupported-gate and routing failures wrap the payload in a fixed
 * sentence, and every other kind returns the payload unchanged.
 */
#include "kq/compiler/compile_error.h"

#include <fmt/format.h>

namespace kq::compiler {

std::string CompileError::message() const {
  switch (kind) {
    case Kind::UnsupportedGate:
      return fmt::format("Encountered unsupported gate {} after decomposition", payload);
    case Kind::RoutingFailed:
      return fmt::format("Routing failed: {}", payload);
    case Kind::BadCouplingMap:
    case Kind::TooLarge:
    case Kind::Interrupted:
      return payload;
  }
  // Reached only for a kind value outside the enum.
  return payload;
}

}  // namespace kq::compiler
