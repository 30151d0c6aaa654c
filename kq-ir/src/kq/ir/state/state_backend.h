#pragma once
// The state behind a Python `State`: one interface of sixteen operations with an
// implementation per simulation method ("statevector", "density_matrix", "mps",
// "stabilizer"). Implementations live in backends/; this floor holds the interface and the
// operations defined once on top of it (`variance`, `mutual_info`).
//
// A fallible operation returns its value or a kq::Error. Refusals and checks are
// ErrorKind::Method with a text that begins with the operation's name and "()", e.g.
// "fidelity() requires same number of qubits"; the Python layer raises them as MethodError
// unchanged. Other kinds (Memory, Interrupted, ...) map as everywhere else.
//
// To add a method: derive from StateBackend in backends/, give the class a `static
// constexpr char kIdentity` (its address is the implementation's identity in `as_any`),
// answer or refuse each operation (backend_refusal in state_checks.h gives the refusal
// text), run check_flips_inside before reading the state in `expectation`, and add the
// method's branch in backends/simulate_to_state.cc.
#include <complex>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"
#include "kq/ir/circuit/param_expr.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq {

class QuantumDAG;
class StateBackend;

/// A back end seen through `as_any`: lets an operation test whether another back end is of
/// its own implementation and read that implementation's payload.
struct BackendRef {
  const StateBackend* backend = nullptr;
  const void* identity = nullptr;

  /// The back end as a `T`, or nullptr when it is of another implementation.
  template <class T>
  const T* as() const noexcept {
    return identity == &T::kIdentity ? static_cast<const T*>(backend) : nullptr;
  }
};

class StateBackend {
 public:
  virtual ~StateBackend() = default;

  /// Re of the sum over terms of c_k <P_k> (not normalised).
  virtual std::expected<double, Error> expectation(std::span<const PauliTerm> observable) const = 0;
  /// <H^2> - <H>^2 by `shared_variance`.
  virtual std::expected<double, Error> variance(std::span<const PauliTerm> observable) const;
  /// `shots` outcomes drawn with one seeded generator; shots 0 give an empty histogram.
  /// Refuses (Method, "sample() ...") a state whose probabilities total 0 or are not finite,
  /// before any draw; stops (Interrupted) when the host asks.
  virtual std::expected<ShotHistogram, Error> sample(std::uint64_t shots, std::uint64_t seed) const = 0;
  /// d<H>/d theta for every name of the circuit's parameter registry, in registry order.
  virtual std::expected<std::vector<double>, Error> grad(std::span<const PauliTerm> observable,
                                                         const QuantumDAG& circuit,
                                                         const ParamValues& param_values) const = 0;
  virtual std::expected<double, Error> entropy() const = 0;
  virtual std::expected<double, Error> purity() const = 0;
  virtual std::expected<double, Error> fidelity(const StateBackend& other) const = 0;
  /// Quantum Fisher information matrix over the circuit's parameters, as rows.
  virtual std::expected<std::vector<std::vector<double>>, Error> qfim(const QuantumDAG& circuit,
                                                                      const ParamValues& param_values) const = 0;
  /// A new copy of the state's numbers (amplitudes, or rho row-major).
  virtual std::expected<std::vector<std::complex<double>>, Error> to_vec() const = 0;
  virtual std::expected<std::vector<double>, Error> probabilities() const = 0;
  /// The reduced state of the listed qubits (reduced qubit p = keep[p]), a new back end.
  virtual std::expected<std::unique_ptr<StateBackend>, Error> partial_trace(
      std::span<const std::uint64_t> keep) const = 0;
  /// S(A) + S(B) - S(AB) by `shared_mutual_info`.
  virtual std::expected<double, Error> mutual_info(std::span<const std::uint64_t> wires_a,
                                                   std::span<const std::uint64_t> wires_b) const;
  virtual std::uint64_t n_qubits() const = 0;
  /// "statevector", "density_matrix", "mps" or "stabilizer".
  virtual std::string_view method() const = 0;
  /// The device text given when the state was made.
  virtual std::string_view device() const = 0;
  virtual BackendRef as_any() const = 0;
};

/// Implements `as_any` for an implementation `T` (one with `static constexpr char kIdentity`).
template <class T>
BackendRef backend_ref(const T& self) noexcept {
  return BackendRef{&self, &T::kIdentity};
}

/// e1 = expectation(H), e2 = expectation(H^2) (square_observable), result e2 - e1^2; a
/// failure of either expectation is passed on. X or Y codes beyond the qubit count are
/// refused first, then (Memory, "variance() squared observable of {k} terms needs ...") a
/// square whose bound (`square_observable_bytes`) is over a mebibyte and does not fit the
/// memory guard.
std::expected<double, Error> shared_variance(const StateBackend& state, std::span<const PauliTerm> observable);

/// Range check of wires_a then wires_b ("mutual_info() qubit {} out of range
/// (n_qubits={})"), disjointness ("mutual_info() wire sets must be disjoint"), then
/// S(A) + S(B) - S(A u B) from `partial_trace` and `entropy`, whose failures pass unchanged;
/// S(A u B) is computed first, so an oversized union is refused before any other work.
std::expected<double, Error> shared_mutual_info(const StateBackend& state, std::span<const std::uint64_t> wires_a,
                                                std::span<const std::uint64_t> wires_b);

}  // namespace kq
