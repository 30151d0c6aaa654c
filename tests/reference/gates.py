"""Every gate kind as a matrix built from Pauli exponentials and textbook definitions
(first listed qubit = most significant local bit)."""
import cmath
import math

import numpy as np

I2 = np.eye(2, dtype=complex)
PX = np.array([[0, 1], [1, 0]], dtype=complex)
PY = np.array([[0, -1j], [1j, 0]])
PZ = np.diag([1, -1]).astype(complex)


def rot(p, t):
    """exp(-i t P / 2) for a Pauli product P."""
    return math.cos(t / 2) * np.eye(len(p)) - 1j * math.sin(t / 2) * p


def phase(t):
    return np.diag([1, cmath.exp(1j * t)])


def u3(t, p, l):
    return np.array([[math.cos(t / 2), -cmath.exp(1j * l) * math.sin(t / 2)],
                     [cmath.exp(1j * p) * math.sin(t / 2), cmath.exp(1j * (p + l)) * math.cos(t / 2)]])


def controlled(m, controls=1):
    """m with `controls` leading control qubits: identity except the last block."""
    d = 2**controls * len(m)
    out = np.eye(d, dtype=complex)
    out[d - len(m):, d - len(m):] = m
    return out


SX = np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]) / 2
SWAP = np.eye(4)[[0, 2, 1, 3]].astype(complex)
ISWAP = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])
ECR = (np.kron(PX, I2) - np.kron(PY, PX)) / math.sqrt(2)

# Lower-case name -> (arity, parameter count, matrix builder taking the parameters).
GATES = {
    "h": (1, 0, lambda: np.array([[1, 1], [1, -1]]) / math.sqrt(2)),
    "x": (1, 0, lambda: PX), "y": (1, 0, lambda: PY), "z": (1, 0, lambda: PZ),
    "s": (1, 0, lambda: phase(math.pi / 2)), "sdg": (1, 0, lambda: phase(-math.pi / 2)),
    "t": (1, 0, lambda: phase(math.pi / 4)), "tdg": (1, 0, lambda: phase(-math.pi / 4)),
    "sx": (1, 0, lambda: SX), "sxdg": (1, 0, lambda: SX.conj().T), "id": (1, 0, lambda: I2),
    "rx": (1, 1, lambda t: rot(PX, t)), "ry": (1, 1, lambda t: rot(PY, t)), "rz": (1, 1, lambda t: rot(PZ, t)),
    "r1": (1, 1, phase), "p": (1, 1, phase), "u": (1, 3, u3),
    "cx": (2, 0, lambda: controlled(PX)), "cz": (2, 0, lambda: controlled(PZ)),
    "cy": (2, 0, lambda: controlled(PY)), "swap": (2, 0, lambda: SWAP), "iswap": (2, 0, lambda: ISWAP),
    "ecr": (2, 0, lambda: ECR),
    "rzz": (2, 1, lambda t: rot(np.kron(PZ, PZ), t)), "rxx": (2, 1, lambda t: rot(np.kron(PX, PX), t)),
    "ryy": (2, 1, lambda t: rot(np.kron(PY, PY), t)),
    "crx": (2, 1, lambda t: controlled(rot(PX, t))), "crz": (2, 1, lambda t: controlled(rot(PZ, t))),
    "cp": (2, 1, lambda t: controlled(phase(t))), "cu": (2, 3, lambda *a: controlled(u3(*a))),
    "ccx": (3, 0, lambda: controlled(PX, 2)), "cswap": (3, 0, lambda: controlled(SWAP)),
}

# Other spellings the tests use for the kinds above.
_ALIASES = {"cnot": "cx"}


def gate_matrix(name, params=()):
    """The matrix of gate `name` (any case; "cnot" is "cx") with exactly its parameters."""
    key = name.lower()
    _, n_params, build = GATES[_ALIASES.get(key, key)]
    assert len(params) == n_params, f"{name} takes {n_params} parameters, got {len(params)}"
    return build(*params)
