#pragma once
// The compiler's own error: the only failures a pass or the pipeline reports (everything
// else is an internal stop).
#include <cstdint>
#include <string>

#include "kq/ir/base/error.h"

namespace kq::compiler {

struct CompileError {
  enum class Kind : std::uint8_t {
    UnsupportedGate,  ///< payload: the gate text ("CCX/Toffoli")
    RoutingFailed,    ///< payload: the router's own message
  };
  Kind kind = Kind::UnsupportedGate;
  std::string payload;

  static CompileError unsupported_gate(std::string gate) { return {Kind::UnsupportedGate, std::move(gate)}; }
  static CompileError routing_failed(std::string text) { return {Kind::RoutingFailed, std::move(text)}; }

  /// The whole text: "Encountered unsupported gate {} after decomposition" or
  /// "Routing failed: {}" with the payload in the placeholder.
  std::string message() const;

  /// The core's error for the bindings: compilation failures raise RuntimeError.
  Error to_error() const { return {ErrorKind::Runtime, message()}; }

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

}  // namespace kq::compiler
