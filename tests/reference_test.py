"""The dense test reference checked against itself: every gate matrix is unitary with its
arity's side, applying a gate agrees with its embedded matrix, and a gate list's state
is the first column of its unitary."""
import numpy as np
import pytest

from reference import GATES, PAULI, apply, circuit_unitary, embed, gate_matrix, pauli_string_matrix, run_gates


@pytest.mark.parametrize("name", list(GATES))
def test_gate_matrices_are_unitary_and_apply_matches_embed(name):
    arity, n_params, _ = GATES[name]
    rng = np.random.default_rng(len(name))
    m = gate_matrix(name.upper(), [float(a) for a in rng.uniform(-3, 3, size=n_params)])
    assert m.shape == (2**arity, 2**arity)
    np.testing.assert_allclose(m @ m.conj().T, np.eye(2**arity), atol=1e-14)
    n = 4
    state = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    qubits = [int(q) for q in rng.permutation(n)[:arity]]
    np.testing.assert_allclose(apply(state, n, qubits, m), embed(m, qubits, n) @ state, atol=1e-14)


def test_gate_lists_states_and_unitaries_agree():
    records = [("h", [0]), ("cnot", [0, 2]), ("rx", [1], [0.4]), ("CCX", [2, 0, 1]), ("u", [1], [0.1, 0.2, 0.3])]
    np.testing.assert_allclose(run_gates(records, 3), circuit_unitary(records, 3)[:, 0], atol=1e-14)
    # Bell state: qubit 0 is bit 0 of the index.
    np.testing.assert_allclose(run_gates([("x", [1]), ("h", [0]), ("cx", [0, 1])], 2),
                               np.array([0, 1, 1, 0]) / np.sqrt(2), atol=1e-15)


def test_pauli_strings_put_qubit_zero_rightmost():
    np.testing.assert_array_equal(pauli_string_matrix([1, 3], 2), np.kron(PAULI[3], PAULI[1]))
    np.testing.assert_array_equal(pauli_string_matrix([9], 2), np.eye(4))
