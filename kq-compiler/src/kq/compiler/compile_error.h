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
    BadCouplingMap,   ///< payload: the coupling map's own message; raised as `map_error`
    TooLarge,         ///< payload: the memory guard's refusal of the growing circuit
    Interrupted,      ///< the host asked the call to stop (interrupt.h) and holds the reason itself
  };
  Kind kind = Kind::UnsupportedGate;
  std::string payload;
  /// For BadCouplingMap: the kind the coupling map reported (a self-link is a Value error,
  /// a hop matrix beyond memory a Memory error).
  ErrorKind map_error = ErrorKind::Runtime;

  static CompileError unsupported_gate(std::string gate) { return {Kind::UnsupportedGate, std::move(gate)}; }
  static CompileError routing_failed(std::string text) { return {Kind::RoutingFailed, std::move(text)}; }
  static CompileError bad_coupling_map(Error e) { return {Kind::BadCouplingMap, std::move(e.message), e.kind}; }
  static CompileError too_large(std::string text) { return {Kind::TooLarge, std::move(text), ErrorKind::Memory}; }
  static CompileError interrupted() { return {Kind::Interrupted, "interrupted"}; }

  /// The whole text: "Encountered unsupported gate {} after decomposition" or
  /// "Routing failed: {}" with the payload in the placeholder; a coupling map's text and a
  /// size refusal as they are.
  std::string message() const;

  /// The core's error for the bindings: compilation failures raise RuntimeError, a
  /// coupling map refusal keeps the map's own kind, a size refusal is a Memory error, an
  /// interrupt stays one.
  Error to_error() const {
    if (kind == Kind::Interrupted) return {ErrorKind::Interrupted, message()};
    const bool own_kind = kind == Kind::BadCouplingMap || kind == Kind::TooLarge;
    return {own_kind ? map_error : ErrorKind::Runtime, message()};
  }

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

}  // namespace kq::compiler
