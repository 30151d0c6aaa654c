"""An independent transcription of the seeded shot runs, for cross-checks.

Pure Python ChaCha12 keyed by PCG32 steps, and the shot-by-shot walk (measurement,
reset, conditions, final draw) over NumPy amplitudes with qubit q = bit q of the index.
Gate application here is a plain tensor contraction; only the arithmetic that decides
outcomes (p0, the running sums, the draws) follows the engine's order of rounding.

Run as a script to print the golden histograms stored in the C++ tests.
"""

import math

import numpy as np

from helpers import apply

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def _rotl(v, n):
    return ((v << n) | (v >> (32 - n))) & MASK32


def pcg32_key(seed):
    """Eight PCG32 outputs of the 64-bit seed."""
    state = seed & MASK64
    key = []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & MASK64
        x = ((state ^ (state >> 18)) >> 27) & MASK32
        r = state >> 59
        key.append(((x >> r) | (x << ((32 - r) % 32))) & MASK32)
    return key


class ChaCha:
    """ChaCha as a word stream: 64-bit block counter in words 12-13, stream in 14-15."""

    def __init__(self, key, rounds=12, block=0, stream=(0, 0)):
        self.key = list(key)
        self.rounds = rounds
        self.block = block
        self.stream = list(stream)
        self.words = []

    def _refill(self):
        inp = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + self.key
        inp += [self.block & MASK32, self.block >> 32] + self.stream
        x = list(inp)

        def qr(a, b, c, d):
            x[a] = (x[a] + x[b]) & MASK32
            x[d] = _rotl(x[d] ^ x[a], 16)
            x[c] = (x[c] + x[d]) & MASK32
            x[b] = _rotl(x[b] ^ x[c], 12)
            x[a] = (x[a] + x[b]) & MASK32
            x[d] = _rotl(x[d] ^ x[a], 8)
            x[c] = (x[c] + x[d]) & MASK32
            x[b] = _rotl(x[b] ^ x[c], 7)

        for _ in range(self.rounds // 2):
            qr(0, 4, 8, 12), qr(1, 5, 9, 13), qr(2, 6, 10, 14), qr(3, 7, 11, 15)
            qr(0, 5, 10, 15), qr(1, 6, 11, 12), qr(2, 7, 8, 13), qr(3, 4, 9, 14)
        self.words = [(x[i] + inp[i]) & MASK32 for i in range(16)]
        self.block += 1

    def next_u32(self):
        if not self.words:
            self._refill()
        return self.words.pop(0)

    def next_u64(self):
        lo = self.next_u32()
        return lo | (self.next_u32() << 32)

    def next_f64(self):
        return (self.next_u64() >> 11) * 2.0**-53


def ChaCha12(seed):
    """The seeded generator of the shot runs."""
    return ChaCha(pcg32_key(seed))


def _c(t):
    return math.cos(t / 2)


def _s(t):
    return math.sin(t / 2)


GATES = {
    "H": lambda: np.array([[1, 1], [1, -1]], dtype=complex) / math.sqrt(2),
    "X": lambda: np.array([[0, 1], [1, 0]], dtype=complex),
    "Rx": lambda t: np.array([[_c(t), -1j * _s(t)], [-1j * _s(t), _c(t)]]),
    "Ry": lambda t: np.array([[_c(t), -_s(t)], [_s(t), _c(t)]], dtype=complex),
    "CNOT": lambda: np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex),
}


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
                    state = apply(state, n, qubits, GATES["X"]())
            elif kind == "MeasureAll":
                for q in range(n):
                    state, bits[q] = measure(state, q, rng)
            else:
                state = apply(state, n, qubits, GATES[kind](*params))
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
