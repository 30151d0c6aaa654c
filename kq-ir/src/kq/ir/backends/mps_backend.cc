/*
 * Implements the MPS StateBackend. Expectations, sampling and full-state conversion go to the mps
 * engine, and every other reader returns the shared backend refusal for "mps". state_refusal
 * rewrites engine errors about the state as Method errors that start with the operation name.
 * truncation_report returns the telemetry a StateHandle carries. It refuses that telemetry when
 * the handle holds an MPS state with values that are not finite.
 */
#include "kq/ir/backends/mps_backend.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kq/ir/mps/mps_readout.h"
#include "kq/ir/mps/mps_sampling.h"
#include "kq/ir/state/state_checks.h"

namespace kq {
namespace {

constexpr std::string_view kMethod = "mps";

// A refusal of the state in the operation's own words (the engine's text follows).
std::unexpected<Error> state_refusal(std::string_view op, const Error& e) {
  return failf(ErrorKind::Method, "{}() {}", op, e.message);
}

}  // namespace

MPSBackend::MPSBackend(mps::MPSState state, std::string device)
    : state_(std::move(state)), device_(std::move(device)) {}

std::unique_ptr<StateBackend> from_mps(mps::MPSState state, std::string device) {
  return std::make_unique<MPSBackend>(std::move(state), std::move(device));
}

std::expected<std::optional<TruncationStats>, Error> truncation_report(const StateHandle& handle) {
  // Exact methods carry no telemetry, so they return nullopt before any check.
  if (!handle.truncation) return std::nullopt;
  // Only MPS back ends are checked. Telemetry on any other back end is returned without a check.
  if (const auto* mps = handle.backend->as_any().as<MPSBackend>()) {
    if (auto ok = mps::check_finite(mps->state(), ErrorKind::Method); !ok) {
      return state_refusal("truncation_report", ok.error());
    }
  }
  return handle.truncation;
}

std::expected<double, Error> MPSBackend::expectation(std::span<const PauliTerm> observable) const {
  const std::uint64_t n = state_.n_qubits();
  if (auto ok = check_flips_inside("expectation", observable, n); !ok) return std::unexpected(std::move(ok.error()));
  // An empty observable gives 0 without calling the engine.
  if (observable.empty()) return 0.0;
  // Z and I codes past the last qubit act on nothing.
  std::vector<mps::Codes> strings;
  strings.reserve(observable.size());
  for (const PauliTerm& t : observable) {
    // Each string is cut to at most n codes and kept in observable order, so values[k] lines up
    // with observable[k].
    strings.emplace_back(t.paulis.begin(), t.paulis.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                                   t.paulis.size(), n)));
  }
  auto values = mps::expectations(state_, strings, ErrorKind::Method);
  // Interruptions pass through unchanged, and any other engine error becomes a state refusal.
  if (!values && values.error().kind == ErrorKind::Interrupted) return std::unexpected(std::move(values.error()));
  if (!values) return state_refusal("expectation", values.error());
  double sum = 0.0;
  for (std::size_t k = 0; k < observable.size(); ++k) {
    // Takes the real part of coefficient times expectation: Re((cr + i ci)(vr + i vi)) = cr vr -
    // ci vi.
    sum += (*values)[k].real() * observable[k].coef_re - (*values)[k].imag() * observable[k].coef_im;
  }
  return sum;
}

std::expected<ShotHistogram, Error> MPSBackend::sample(std::uint64_t shots, std::uint64_t seed) const {
  // Keys are ordered by qubit. Only Method errors are reworded, and other error kinds return as
  // the engine gave them.
  auto r = mps::sample(state_, shots, seed, mps::KeyOrder::ByQubit, ErrorKind::Method);
  if (!r && r.error().kind == ErrorKind::Method) return state_refusal("sample", r.error());
  return r;
}

std::expected<std::vector<double>, Error> MPSBackend::grad(std::span<const PauliTerm>, const QuantumDAG&,
                                                           const ParamValues&) const {
  return backend_refusal("grad", kMethod);
}
std::expected<double, Error> MPSBackend::entropy() const { return backend_refusal("entropy", kMethod); }
std::expected<double, Error> MPSBackend::purity() const { return backend_refusal("purity", kMethod); }
std::expected<double, Error> MPSBackend::fidelity(const StateBackend&) const {
  return backend_refusal("fidelity", kMethod);
}
std::expected<std::vector<std::vector<double>>, Error> MPSBackend::qfim(const QuantumDAG&,
                                                                        const ParamValues&) const {
  return backend_refusal("qfim", kMethod);
}
std::expected<std::vector<double>, Error> MPSBackend::probabilities() const {
  return backend_refusal("probabilities", kMethod);
}
std::expected<std::unique_ptr<StateBackend>, Error> MPSBackend::partial_trace(std::span<const std::uint64_t>) const {
  return backend_refusal("partial_trace", kMethod);
}

std::expected<std::vector<std::complex<double>>, Error> MPSBackend::to_vec() const {
  // Delegates to the engine and returns its result or error unchanged.
  return mps::to_statevector(state_, true);
}

}  // namespace kq
