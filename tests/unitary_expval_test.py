"""QuantumDAG.to_unitary and simulate_pauli_expval_batch against NumPy references."""

import math

import numpy as np
import pytest

import _kq_core
from reference import embed, gate_matrix, pauli_expectation

# The gate kinds the random circuits draw from, in drawing order.
ONE_QUBIT = ("h", "x", "y", "s", "t", "rx", "ry", "rz")
MULTI = ("cx", "cz", "swap", "ccx", "cswap")


def random_unitary(rng, d):
    q, r = np.linalg.qr(rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d)))
    return q * (np.diag(r) / abs(np.diag(r)))


def random_circuit(seed, n, length):
    """A seeded circuit and the NumPy product of its embedded gate matrices."""
    rng = np.random.default_rng(seed)
    dag = _kq_core.QuantumDAG(n, n)
    u = np.eye(2**n, dtype=complex)
    for _ in range(length):
        choice = rng.integers(4) if n >= 3 else rng.choice([0, 2, 3])
        qubits = [int(q) for q in rng.permutation(n)]
        if choice == 0:
            name = str(rng.choice(list(ONE_QUBIT)))
            params = [float(rng.uniform(-3, 3))] if name.startswith("r") else []
            dag.add_gate(name, qubits[:1], params)
            g = embed(gate_matrix(name, params), qubits[:1], n)
        elif choice == 1:
            name = str(rng.choice(list(MULTI)))
            k = 3 if name in ("ccx", "cswap") else 2
            dag.add_gate(name, qubits[:k], [])
            g = embed(gate_matrix(name), qubits[:k], n)
        else:
            k = int(rng.integers(1, min(n, 3) + 1))
            m = random_unitary(rng, 2**k)
            # Row-major and column-major arrays hold the same matrix.
            dag.add_unitary(qubits[:k], m if choice == 2 else np.asfortranarray(m))
            g = embed(m, qubits[:k], n)
        u = g @ u
    return dag, u


@pytest.mark.parametrize("seed,n", [(1, 2), (2, 3), (3, 4), (4, 5)])
def test_to_unitary_is_the_product_of_gate_matrices(seed, n):
    dag, expected = random_circuit(seed, n, 20)
    u = dag.to_unitary()
    assert u.dtype == np.complex128 and u.shape == (2**n, 2**n)
    np.testing.assert_allclose(u, expected, atol=1e-12)


def test_to_unitary_shape_and_layout():
    theta = 0.8
    dag = _kq_core.QuantumDAG(1, 0)
    dag.add_gate("ry", [0], [theta])
    u = dag.to_unitary()
    c, s = math.cos(theta / 2), math.sin(theta / 2)
    np.testing.assert_allclose(u, [[c, -s], [s, c]], atol=1e-15)
    assert u.flags.f_contiguous and not u.flags.c_contiguous
    # Terminal measurements change nothing.
    measured = _kq_core.QuantumDAG(1, 1)
    measured.add_gate("ry", [0], [theta])
    measured.add_measure(0, 0)
    np.testing.assert_array_equal(measured.to_unitary(), u)
    empty = _kq_core.QuantumDAG(0, 0).to_unitary()
    assert empty.shape == (1, 1) and empty[0, 0] == 1


def test_to_unitary_refusals():
    cond = _kq_core.QuantumDAG(1, 1)
    cond.add_gate_cond("x", [0], [], 0, 1)
    with pytest.raises(ValueError):
        cond.to_unitary()
    after = _kq_core.QuantumDAG(1, 1)
    after.add_measure(0, 0)
    after.add_gate("h", [0], [])
    with pytest.raises(ValueError):
        after.to_unitary()
    with pytest.raises(MemoryError):
        _kq_core.QuantumDAG(29, 0).to_unitary()
    with pytest.raises(BaseException, match="capacity overflow") as info:
        _kq_core.QuantumDAG(30, 0).to_unitary()
    assert not isinstance(info.value, Exception)


@pytest.mark.parametrize("seed,n", [(11, 1), (12, 3), (13, 4)])
def test_expval_batch_against_dense_paulis(seed, n):
    dag, u = random_circuit(seed, n, 15)
    psi = u[:, 0]
    rng = np.random.default_rng(seed)
    strings = [[int(c) for c in rng.integers(0, 4, size=n)] for _ in range(20)]
    strings += [[], [0] * n, [3] * (n + 5), [9] * n, [1] + [255] * (n - 1)]
    got = dag.simulate_pauli_expval_batch(strings)
    assert isinstance(got, list) and len(got) == len(strings)
    for codes, value in zip(strings, got):
        assert value == pytest.approx(pauli_expectation(psi, codes, n), abs=1e-12)


def test_expval_batch_known_values_and_refusals():
    dag = _kq_core.QuantumDAG(1, 0)
    dag.add_gate("h", [0], [])
    dag.add_gate("s", [0], [])
    assert dag.simulate_pauli_expval_batch([[2], [1], [3], []]) == pytest.approx([1, 0, 0, 1], abs=1e-15)
    assert dag.simulate_pauli_expval_batch([]) == []
    for codes in ([0, 1], [3, 0, 0, 2], [0] * 70 + [1]):
        with pytest.raises(ValueError, match="position"):
            dag.simulate_pauli_expval_batch([[1], codes])
    with pytest.raises(TypeError, match="^argument 'paulis': "):
        dag.simulate_pauli_expval_batch("xyz")
    with pytest.raises(OverflowError):
        dag.simulate_pauli_expval_batch([[256]])
