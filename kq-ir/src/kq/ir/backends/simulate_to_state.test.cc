// The factory's dispatch and the statevector back end's refusals, as the Python layer
// sees them (kinds and texts); the numbers are checked against NumPy in the Python tests.
#include "kq/ir/backends/simulate_to_state.h"

#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/backends/density_matrix_backend.h"
#include "kq/ir/backends/statevector_backend.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

using cd = std::complex<double>;

// A Bell circuit through the statevector method keeps the device text exactly as given and carries
// no truncation telemetry, unlike "mps".
TEST(SimulateToState, Dispatch) {
  QuantumDAG bell(2, 0);
  bell.add_op(OpType(OpKind::H), {0});
  bell.add_op(OpType(OpKind::CNOT), {0, 1});
  auto s = simulate_to_state(bell, "statevector", "Any Device", 64);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->backend->method(), "statevector");
  EXPECT_EQ(s->backend->device(), "Any Device");
  EXPECT_FALSE(s->truncation);
  // Code 3 on both qubits is Z⊗Z, and the Bell state (|00>+|11>)/sqrt2 gives exactly 1.
  EXPECT_NEAR(*s->backend->expectation(std::vector<PauliTerm>{{{3, 3}, 1, 0}}), 1.0, 1e-15);

  struct Case {
    const char* method;
    const char* device;
    ErrorKind kind;
  };
  // "gpu" is refused for statevector as a Runtime error. Method names match case-sensitively, so
  // "Statevector" is an unknown method, a Value error.
  const Case refused[] = {{"statevector", "gpu", ErrorKind::Runtime},
                          {"Statevector", "cpu", ErrorKind::Value}};
  for (const Case& c : refused) {
    const auto r = simulate_to_state(bell, c.method, c.device, 64);
    ASSERT_FALSE(r) << c.method;
    EXPECT_EQ(r.error().kind, c.kind) << c.method;
  }
  // With bond dimension 1, only one of the Bell state's two equal Schmidt weights of 1/2 is kept,
  // so the discarded weight is 0.5.
  const auto mps = simulate_to_state(bell, "mps", "gpu", 1);  // any device text runs on the processor
  ASSERT_TRUE(mps);
  EXPECT_EQ(mps->backend->method(), "mps");
  EXPECT_EQ(mps->backend->device(), "gpu");
  ASSERT_TRUE(mps->truncation);
  EXPECT_NEAR(mps->truncation->discarded_weight, 0.5, 1e-15);
  // The density-matrix method also accepts "gpu". Codes 1,1 are X⊗X, which is 1 on the Bell state.
  const auto dm = simulate_to_state(bell, "density_matrix", "gpu", 64);
  ASSERT_TRUE(dm);
  EXPECT_EQ(dm->backend->method(), "density_matrix");
  EXPECT_EQ(dm->backend->device(), "gpu");
  EXPECT_NEAR(*dm->backend->expectation(std::vector<PauliTerm>{{{1, 1}, 1, 0}}), 1.0, 1e-15);
  // The unknown-method text repeats the name as given and lists the four accepted methods.
  EXPECT_EQ(simulate_to_state(bell, "Statevector", "cpu", 64).error().message,
            "Unknown method 'Statevector'. Use 'statevector', 'density_matrix', 'mps', or 'stabilizer'.");
}

// Every refusal of a state operation, on either back end, is kind Method and carries an exact
// text. `zero` is four zero amplitudes over 2 qubits, and `nan` is one qubit holding a NaN
// amplitude.
TEST(StatevectorBackend, RefusalsAreMethodErrorsOfTheOperation) {
  const StatevectorBackend zero(sv::StateVector(4, cd{}), 2, "cpu");
  const StatevectorBackend nan(sv::StateVector{cd(1, 0), cd(std::nan(""), 0)}, 1, "cpu");
  const DensityMatrixBackend rho(DensityMatrixState::new_state(2), "cpu");
  const DensityMatrixBackend rho1(DensityMatrixState::new_state(1), "cpu");
  DensityMatrixState empty = DensityMatrixState::new_state(1);
  // Entry 0 is cleared so that this one-qubit state has the zero trace that its sampling refusal
  // names.
  empty.data[0] = 0;
  const DensityMatrixBackend zero_rho(std::move(empty), "cpu");
  struct Case {
    std::expected<void, Error> got;
    std::string message;
  };
  // Only the error is kept, so results of different value types share one table.
  const auto drop = [](const auto& r) -> std::expected<void, Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // `zero.fidelity(nan)` passes the type check and fails on 2 against 1 qubit. Code 1 at position
  // 2 is an X beyond a two-qubit state.
  const Case cases[] = {
      {drop(zero.sample(3, 1)), "sample() state has zero norm"},
      {drop(nan.sample(3, 1)), "sample() state is not finite"},
      {drop(zero.expectation(std::vector<PauliTerm>{{{0, 0, 1}, 1, 0}})),
       "expectation() term 0 has X at position 2, beyond the state's qubits (n_qubits=2)"},
      {drop(zero.partial_trace(std::vector<std::uint64_t>{1, 2})), "partial_trace() qubit 2 out of range (n_qubits=2)"},
      {drop(zero.partial_trace(std::vector<std::uint64_t>{1, 1})), "partial_trace() repeated qubit 1"},
      {drop(zero.fidelity(rho)), "fidelity() requires both states to be the same type"},
      {drop(zero.fidelity(nan)), "fidelity() requires same number of qubits"},
      {drop(zero.mutual_info(std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{0})),
       "mutual_info() wire sets must be disjoint"},
      {drop(rho.grad({}, QuantumDAG(2, 0), {})), "grad() not supported for density_matrix method"},
      {drop(rho.qfim(QuantumDAG(2, 0), {})), "qfim() not supported for density_matrix method"},
      {drop(zero_rho.sample(3, 1)), "sample() state has zero trace"},
      {drop(rho.fidelity(zero)), "fidelity() between density_matrix states requires both to be density_matrix"},
      {drop(rho.fidelity(rho1)), "fidelity() requires same number of qubits"},
      {drop(rho.expectation(std::vector<PauliTerm>{{{0, 0, 2}, 1, 0}})),
       "expectation() term 0 has Y at position 2, beyond the state's qubits (n_qubits=2)"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.message;
    EXPECT_EQ(c.got.error().kind, ErrorKind::Method) << c.message;
    EXPECT_EQ(c.got.error().message, c.message);
  }
  // Zero shots give an empty histogram with no refusal, even from a zero-norm state.
  EXPECT_TRUE(zero.sample(0, 1)->empty());
}

}  // namespace
}  // namespace kq
