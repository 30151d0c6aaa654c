#pragma once
// The error a statevector run reports instead of a result. Contract violations inside the
// engine stop the call (kq::InternalFailure); these are the failures a caller can cause.
#include <string>

namespace kq::sv {

/// What kind of failure a run reports; the binding maps each kind to one Python exception.
enum class SvErrorKind {
  /// The circuit holds something a deterministic whole-state run cannot honour (mid-circuit
  /// measurement, reset after a gate, a classical condition, a `Custom` operation). ValueError.
  InvalidCircuit,
  /// The state does not fit the memory of the machine. MemoryError.
  OutOfMemory,
  /// The requested device is unknown or not built in. RuntimeError.
  Device,
};

/// A failure of a statevector run: its kind and the message shown to the user.
struct SvError {
  SvErrorKind kind = SvErrorKind::InvalidCircuit;
  std::string message;
};

}  // namespace kq::sv
