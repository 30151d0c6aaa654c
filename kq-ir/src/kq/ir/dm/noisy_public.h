#pragma once
// The noisy run with its result in the public layout (row-major, qubit 0 the most
// significant bit), in two ways: beside the engine buffer as a second buffer (two passes),
// or in the engine buffer itself, permuted in place (one pass, no second buffer).
#include <expected>

#include "kq/ir/base/error.h"
#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/dm/noise_model.h"

namespace kq {
class QuantumDAG;
}

namespace kq::dm {

/// The engine-layout state of a noisy run and the public copy of its rho.
struct NoisyPublicCopy {
  DensityMatrixState state;  ///< engine layout
  DensityData public_copy;   ///< P[R * D + C] = rho(rev R, rev C)
};

/// `simulate_dm_noisy_core`, then the public copy (memory guard first). With KQ_DM_TRACE
/// present writes "KQ_DM_TRACE core={:.2f}ms pass1(transpose)={:.2f}ms
/// pass23(rowswap+inrev)={:.2f}ms" after the run's own sweeps line.
std::expected<NoisyPublicCopy, Error> noisy_dm_state(const QuantumDAG& circuit, const NoiseModel& noise);

/// `simulate_dm_noisy_core`, then the buffer permuted to the public layout in place; the
/// state is marked public (readable, never evolved). With KQ_DM_TRACE present writes
/// "KQ_DM_TRACE core={:.2f}ms perm_inplace={:.2f}ms buffers=1" after the sweeps line.
std::expected<DensityMatrixState, Error> noisy_dm_state_view(const QuantumDAG& circuit, const NoiseModel& noise);

}  // namespace kq::dm
