"""An independent transcription of the seeded shot runs, for cross-checks.

The shot-by-shot walk (measurement, reset, conditions, final draw) over NumPy amplitudes
with qubit q = bit q of the index, drawing from the generator in tests/reference. Gate
application here is a plain tensor contraction; only the arithmetic that decides outcomes
(p0, the running sums, the draws) follows the engine's order of rounding.

Run as a script to print the golden histograms stored in the C++ tests.
"""

import math

import numpy as np

from reference import ChaCha12, apply, gate_matrix


def measure(state, q, rng):
    idx = np.arange(state.size)
    low = ((idx >> q) & 1) == 0
    p0 = 0.0
    for i in range(state.size):
        if low[i]:
            a = state[i]
            p0 += a.real * a.real + a.imag * a.imag
    outcome = 0 if rng.next_f64() < p0 else 1
    scale = 1 / math.sqrt(p0) if outcome == 0 else 1 / math.sqrt(1 - p0)
    keep = low if outcome == 0 else ~low
    return np.where(keep, state * scale, 0), outcome


def run_shots(n, n_cbits, ops, shots, seed):
    """ops: (kind, qubits, params, clbit or None, condition (bit, value) or None)."""
    rng = ChaCha12(seed)
    hist = {}
    for _ in range(shots):
        state = np.zeros(2**n, dtype=complex)
        state[0] = 1
        bits = [0] * n_cbits
        for kind, qubits, params, clbit, cond in ops:
            if cond is not None and bits[cond[0]] != cond[1]:
                continue
            if kind == "Measure":
                state, bits[qubits[0] if clbit is None else clbit] = measure(state, qubits[0], rng)
            elif kind == "Reset":
                state, out = measure(state, qubits[0], rng)
                if out == 1:
                    state = apply(state, n, qubits, gate_matrix("X"))
            elif kind == "MeasureAll":
                for q in range(n):
                    state, bits[q] = measure(state, q, rng)
            else:
                state = apply(state, n, qubits, gate_matrix(kind, params))
        sums = [0.0]
        for a in state:
            sums.append((sums[-1] + a.real * a.real) + a.imag * a.imag)
        r = rng.next_f64() * sums[-1]
        k = max(i for i in range(len(sums)) if sums[i] <= r)
        key = format(min(k, 2**n - 1), "0{}b".format(n)) if n else ""
        hist[key] = hist.get(key, 0) + 1
    return hist


# Circuits shared with the C++ golden test: (n, n_cbits, ops).
FEED_FORWARD = (
    3,
    3,
    [
        ("H", [0], [], None, None),
        ("Ry", [1], [1.1], None, None),
        ("CNOT", [0, 2], [], None, None),
        ("Measure", [0], [], 0, None),
        ("X", [1], [], None, (0, 1)),
        ("Reset", [2], [], None, None),
        ("Ry", [2], [0.7], None, None),
        ("H", [0], [], None, None),
        ("Measure", [1], [], None, None),
        ("Rx", [2], [0.5], None, (1, 1)),
        ("MeasureAll", [], [], None, (0, 0)),
        ("H", [1], [], None, None),
    ],
)
NO_MEASUREMENT = (
    2,
    0,
    [
        ("Ry", [0], [0.3], None, None),
        ("CNOT", [0, 1], [], None, None),
        ("Rx", [1], [1.9], None, None),
    ],
)

GOLDEN_RUNS = [("FEED_FORWARD", FEED_FORWARD, 7), ("FEED_FORWARD", FEED_FORWARD, 2024),
               ("NO_MEASUREMENT", NO_MEASUREMENT, 11)]
GOLDEN_SHOTS = 40

if __name__ == "__main__":
    rng = ChaCha12(0)
    print("first words of seed 0:", [hex(rng.next_u32()) for _ in range(4)])
    for name, (n, nc, ops), seed in GOLDEN_RUNS:
        hist = run_shots(n, nc, ops, GOLDEN_SHOTS, seed)
        print(name, seed, dict(sorted(hist.items())))
