"""Pauli strings as dense matrices. Codes per position: 0 I, 1 X, 2 Y, 3 Z; position q acts
on qubit q (bit q of the index, so the rightmost Kronecker factor is qubit 0)."""
import numpy as np

from .gates import PX, PY, PZ

PAULI = [np.eye(2, dtype=complex), PX, PY, PZ]


def pauli_string_matrix(codes, n):
    """The string on n qubits; codes outside 1..3 and positions past the end are I."""
    m = np.eye(1)
    for q in reversed(range(n)):
        c = codes[q] if q < len(codes) else 0
        m = np.kron(m, PAULI[c] if 0 <= c < 4 else PAULI[0])
    return m


def pauli_expectation(psi, codes, n):
    """Re <psi|P|psi> of an n-qubit state."""
    return float(np.real(np.vdot(psi, pauli_string_matrix(codes, n) @ psi)))
