"""Gate lists on dense states: one gate on some qubits, a whole list, and the unitary
of a list (qubit q = bit q of the index; first listed qubit = most significant local bit)."""
import numpy as np

from .gates import gate_matrix


def zero_state(n):
    """|0...0> on n qubits."""
    state = np.zeros(2**n, dtype=complex)
    state[0] = 1
    return state


def apply(state, n, qubits, m):
    """m on `qubits` of an n-qubit state."""
    k = len(qubits)
    t = state.reshape([2] * n)  # axis a holds qubit n - 1 - a
    axes = [n - 1 - q for q in qubits]
    t = np.moveaxis(t, axes, list(range(k)))
    shape = t.shape
    t = (m @ t.reshape(2**k, -1)).reshape(shape)
    return np.moveaxis(t, list(range(k)), axes).reshape(-1)


def run_gates(records, n, state=None):
    """The state after each (name, qubits, params) record in order, from `state`
    (default |0...0>); a name may also be a matrix, applied as it is."""
    state = zero_state(n) if state is None else state
    for name, qubits, *rest in records:
        m = name if isinstance(name, np.ndarray) else gate_matrix(name, rest[0] if rest else ())
        state = apply(state, n, qubits, m)
    return state


def embed(m, qubits, n):
    """m on `qubits` of n as a full 2^n x 2^n matrix, entry by entry."""
    k = len(qubits)
    full = np.zeros((2**n, 2**n), dtype=complex)
    mask = sum(1 << q for q in qubits)

    def local(x):
        return sum(((x >> q) & 1) << (k - 1 - i) for i, q in enumerate(qubits))

    for r in range(2**n):
        for c in range(2**n):
            if r & ~mask == c & ~mask:
                full[r, c] = m[local(r), local(c)]
    return full


def circuit_unitary(records, n):
    """The product of the embedded matrices of (name, qubits[, params]) records, first
    record rightmost."""
    u = np.eye(2**n, dtype=complex)
    for name, qubits, *rest in records:
        u = embed(gate_matrix(name, rest[0] if rest else ()), qubits, n) @ u
    return u
