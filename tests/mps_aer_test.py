"""Truncated matrix-product states against Qiskit Aer's MPS method (a test-only reference):
at the same bond cap our state is at least as close to the exact one as Aer's, up to 0.01."""
import math

import numpy as np
import pytest

from _kq_core import QuantumDAG

aer = pytest.importorskip("qiskit_aer")
qiskit = pytest.importorskip("qiskit")


def random_circuit(n, n_gates, seed):
    """RY/RZ layers and CX on random, mostly distant pairs."""
    rng = np.random.default_rng(seed)
    ops = []
    for _ in range(n_gates):
        for q in range(n):
            ops.append(("ry", [q], [float(rng.uniform(0, 2 * math.pi))]))
            ops.append(("rz", [q], [float(rng.uniform(0, 2 * math.pi))]))
        for _ in range(n // 2):
            a, b = (int(x) for x in rng.choice(n, size=2, replace=False))
            ops.append(("cx", [a, b], []))
    return ops


def ours(ops, n, cap):
    dag = QuantumDAG(n, 0)
    for name, qubits, params in ops:
        dag.add_gate(name, qubits, params)
    return dag.simulate(), dag.simulate_to_state(method="mps", bond_dim=cap).numpy()


def aers(ops, n, cap):
    qc = qiskit.QuantumCircuit(n)
    for name, qubits, params in ops:
        getattr(qc, name)(*params, *qubits)
    qc.save_statevector()
    sim = aer.AerSimulator(method="matrix_product_state", matrix_product_state_max_bond_dimension=cap,
                           matrix_product_state_truncation_threshold=1e-16, max_parallel_threads=1)
    return np.asarray(sim.run(qiskit.transpile(qc, sim, optimization_level=0)).result().get_statevector())


def fidelity(a, b):
    return abs(np.vdot(a, b)) ** 2 / (np.vdot(a, a).real * np.vdot(b, b).real)


@pytest.mark.parametrize("n,rounds,cap,seed", [(12, 4, 4, 1), (14, 4, 6, 2)])
def test_fidelity_at_a_cap_is_no_worse_than_aers(n, rounds, cap, seed):
    ops = random_circuit(n, rounds, seed)
    exact, mine = ours(ops, n, cap)
    assert fidelity(aers(ops, n, 2 ** (n // 2)), exact) == pytest.approx(1.0, abs=1e-9)  # same conventions
    theirs = fidelity(aers(ops, n, cap), exact)
    assert theirs < 0.99  # the cap truncates
    assert fidelity(mine, exact) >= theirs - 0.01
