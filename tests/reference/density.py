"""A dense density-matrix reference: rho evolved with full 2^n x 2^n operators, rho ->
sum_K K rho K^dagger after every operation, and the Kraus channels the tests use.

Operations are (name, qubits[, params]) records as in circuits.py, plus "measure" (one
qubit) and "reset". Noise follows the documented placement rules of the noisy driver:
a one-qubit operation gets every channel of its qubit in list order; a two-qubit gate gets
those of both its qubits under "touch" only, then every two-qubit channel whose target is
None or exactly its qubit pair. A measurement is the non-selective measurement when a gate
or reset follows it on its qubit, else the identity.
"""
import numpy as np

from .circuits import embed
from .gates import PX, PY, PZ, gate_matrix

P0 = np.diag([1, 0]).astype(complex)
P1 = np.diag([0, 1]).astype(complex)
RESET = [P0, np.array([[0, 1], [0, 0]], dtype=complex)]
DEPHASE = [P0, P1]


def depolarizing(p):
    """One-qubit depolarizing channel with error probability p."""
    return [np.sqrt(1 - 3 * p / 4) * np.eye(2)] + [np.sqrt(p / 4) * m for m in (PX, PY, PZ)]


def amplitude_damping(gamma):
    return [np.array([[1, 0], [0, np.sqrt(1 - gamma)]], dtype=complex),
            np.array([[0, np.sqrt(gamma)], [0, 0]], dtype=complex)]


def depolarizing_2q(p):
    """Two-qubit depolarizing channel: the 16 Pauli products, identity weight 1 - 15p/16."""
    paulis = [np.eye(2), PX, PY, PZ]
    ops = []
    for i, a in enumerate(paulis):
        for j, b in enumerate(paulis):
            w = 1 - 15 * p / 16 if i == j == 0 else p / 16
            ops.append(np.sqrt(w) * np.kron(a, b))
    return ops


def random_channel(d, k, rng):
    """A random channel of k d x d Kraus operators (columns of a random isometry)."""
    m = rng.normal(size=(k * d, d)) + 1j * rng.normal(size=(k * d, d))
    q, _ = np.linalg.qr(m)
    return [q[i * d:(i + 1) * d, :] for i in range(k)]


def kraus_flat(ops):
    """Kraus matrices as the flat float list of the noisy methods: row-major, re then im."""
    out = []
    for m in ops:
        for z in np.asarray(m, dtype=complex).reshape(-1):
            out += [float(z.real), float(z.imag)]
    return out


def apply_channel(rho, n, qubits, ops):
    out = np.zeros_like(rho)
    for k in ops:
        full = embed(np.asarray(k, dtype=complex), qubits, n)
        out += full @ rho @ full.conj().T
    return out


def noisy_events(records, noise_1q=(), noise_2q=(), placement="touch"):
    """The Kraus lists (qubits, ops) applied, in order, for `records` under the noise.
    noise_1q: (qubit, ops) items; noise_2q: (target or None, ops) items."""
    last = {}
    for i, (name, qubits, *_) in enumerate(records):
        if name != "measure":
            for q in qubits:
                last[q] = i
    events = []
    for i, (name, qubits, *rest) in enumerate(records):
        if name == "measure":
            if last.get(qubits[0], -1) > i:
                events.append((list(qubits), DEPHASE))
        elif name == "reset":
            events.append((list(qubits), RESET))
        else:
            events.append((list(qubits), [gate_matrix(name, rest[0] if rest else ())]))
        if len(qubits) == 1 or placement == "touch":
            for q in qubits:
                events += [([q], ops) for target, ops in noise_1q if target == q]
        if len(qubits) == 2:
            events += [(list(qubits), ops) for target, ops in noise_2q
                       if target is None or tuple(target) == tuple(qubits)]
    return events


def run_events(events, n):
    """rho from |0..0><0..0| after each (qubits, Kraus list) in order."""
    rho = np.zeros((2**n, 2**n), dtype=complex)
    rho[0, 0] = 1
    for qubits, ops in events:
        rho = apply_channel(rho, n, qubits, ops)
    return rho


def run_noisy(records, n, noise_1q=(), noise_2q=(), placement="touch"):
    """rho after `records` under the noise (see noisy_events)."""
    return run_events(noisy_events(records, noise_1q, noise_2q, placement), n)


def engine_to_rho(flat, n):
    """rho from the engine layout (rho(ket, bra) at ket + bra * 2^n)."""
    return np.asarray(flat).reshape(2**n, 2**n).T


def public_from_rho(rho, n):
    """The public layout: row-major with qubit 0 as the most significant bit."""
    d = 2**n
    rev = [int(format(i, f"0{n}b")[::-1], 2) if n else 0 for i in range(d)]
    return rho[np.ix_(rev, rev)]
