"""The benchmark circuits, as plain gate records (name, qubits, params).

Names are the module's gate names; qubit q is bit q of a basis index. Every simulator
builds its own circuit from the same records, so all of them run the same gates.
"""
import math

import numpy as np

# Workload name -> builder(n, rng) -> list of (name, qubits, params).
BUILDERS = {}


def workload(name):
    def register(fn):
        BUILDERS[name] = fn
        return fn
    return register


@workload("qft")
def qft(n, rng):
    """Textbook QFT: H and controlled phases from the top qubit down, then the swaps."""
    gates = []
    for j in reversed(range(n)):
        gates.append(("H", [j], []))
        for k in reversed(range(j)):
            gates.append(("CP", [k, j], [math.pi / 2 ** (j - k)]))
    for q in range(n // 2):
        gates.append(("SWAP", [q, n - 1 - q], []))
    return gates


@workload("brickwork")
def brickwork(n, rng, depth=20):
    """Random RX/RY/RZ on every qubit, then CZ on alternating pairs; `depth` layers."""
    gates = []
    for layer in range(depth):
        kinds = rng.integers(0, 3, size=n)
        angles = rng.uniform(0, 2 * math.pi, size=n)
        for q in range(n):
            gates.append((("RX", "RY", "RZ")[kinds[q]], [q], [float(angles[q])]))
        for q in range(layer % 2, n - 1, 2):
            gates.append(("CZ", [q, q + 1], []))
    return gates


@workload("ghz")
def ghz(n, rng):
    """H on qubit 0, then a CNOT ladder down the register."""
    return [("H", [0], [])] + [("CX", [q, q + 1], []) for q in range(n - 1)]


def qv_inputs(n, depth, rng):
    """Permutations (one per layer) and angles of a quantum-volume circuit."""
    perms = np.concatenate([rng.permutation(n) for _ in range(depth)]).astype(np.uint64)
    angles = rng.uniform(0, 2 * math.pi, size=4 * depth * (n // 2))
    return perms, angles


def qv_records(n, depth, perms, angles):
    """The gates GateSequence.from_qv_circuit builds: per layer and pair, RY RY CNOT RY RY."""
    gates = []
    h = n // 2
    for layer in range(depth):
        for i in range(h):
            q, r = int(perms[layer * n + 2 * i]), int(perms[layer * n + 2 * i + 1])
            f = 4 * (layer * h + i)
            gates += [("RY", [q], [float(angles[f])]), ("RY", [r], [float(angles[f + 1])]),
                      ("CNOT", [q, r], []),
                      ("RY", [q], [float(angles[f + 2])]), ("RY", [r], [float(angles[f + 3])])]
    return gates


@workload("qv")
def qv(n, rng):
    """Quantum-volume layout of depth n (random pairings of RY-CNOT-RY blocks)."""
    perms, angles = qv_inputs(n, n, rng)
    return qv_records(n, n, perms, angles)


@workload("qaoa")
def qaoa(n, rng, layers=4):
    """QAOA on a ring: H on all, then `layers` of RZZ on every ring edge and RX on all."""
    gates = [("H", [q], []) for q in range(n)]
    for _ in range(layers):
        gamma, beta = rng.uniform(0, math.pi, size=2)
        gates += [("RZZ", [q, (q + 1) % n], [float(gamma)]) for q in range(n)]
        gates += [("RX", [q], [float(beta)]) for q in range(n)]
    return gates


def build(name, n, seed):
    """The records of workload `name` on n qubits; `seed` fixes every random choice."""
    return BUILDERS[name](n, np.random.default_rng(seed))
