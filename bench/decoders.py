"""Times the syndrome decoders of `_kq_core` against PyMatching on repetition and surface codes.

    python3 bench/decoders.py                     # both tables
    python3 bench/decoders.py --codes surface --surface-shots 500

Repetition rows: d = 11, 101, 1001; surface rows: d = 11, 21, 51, 101, decoded from the
surface code's Z checks (the layout of `QECCode.surface`); p = 0.01 and 0.05 for each.
Errors are independent X flips with probability p on the data qubits; the syndromes are
handed to our decoders as Python lists (PyMatching gets them as uint8 arrays, its own
input). Before timing, every correction of every decoder is checked to reproduce its
syndrome. The table gives the time per `decode` call, the ratio of ours to PyMatching's
`Matching.decode`, PyMatching's `decode_batch` time per syndrome, and the logical error
rate of each decoder (the correction and the error differ by a logical operator: on the
chain the all-ones word, on the surface code an operator that meets column 0 oddly).
The load average is printed first: the machine may be shared.
"""
import argparse
import os
import time

import numpy as np
import pymatching

import _kq_core as kq

DECODERS = {"greedy": kq.MWPMDecoder, "union-find": kq.UnionFindDecoder}


def chain_checks(d):
    return [[i, i + 1] for i in range(d - 1)]


def surface_z_checks(d):
    at = lambda r, c: r * d + c  # noqa: E731
    checks = [[at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)]
              for r in range(d - 1) for c in range(d - 1) if (r + c) % 2 == 1]
    checks += [[at(0, c), at(0, c + 1)] for c in range(0, d - 1, 2)]
    checks += [[at(d - 1, c), at(d - 1, c + 1)] for c in range(1, d, 2)]
    return checks


def check_matrix(checks, n):
    h = np.zeros((len(checks), n), dtype=np.uint8)
    for i, qubits in enumerate(checks):
        h[i, qubits] = 1
    return h


def per_call(fn, items, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        for x in items:
            fn(x)
        best = min(best, time.perf_counter() - t0)
    return best / len(items)


def corrections_as_array(n, results):
    out = np.zeros((len(results), n), dtype=np.uint8)
    for row, corrections in enumerate(results):
        for q, letter in corrections:
            assert letter == "X"
            out[row, q] ^= 1
    return out


def logical_failures(kind, d, errors, corrections):
    residual = errors ^ corrections
    if kind == "repetition":
        assert np.all((residual == 0).all(axis=1) | (residual == 1).all(axis=1)), "a correction misses its syndrome"
        return float(residual[:, 0].mean())
    return float((residual[:, np.arange(d) * d].sum(axis=1) % 2).mean())


def run(kind, d, prob, shots, repeats, rng):
    checks = chain_checks(d) if kind == "repetition" else surface_z_checks(d)
    n = d if kind == "repetition" else d * d
    h = check_matrix(checks, n)
    matching = pymatching.Matching(h)
    errors = (rng.random((shots, n)) < prob).astype(np.uint8)
    arrays = ((errors.astype(np.float32) @ h.T.astype(np.float32)).astype(np.int64) % 2).astype(np.uint8)
    lists = [row.tolist() for row in arrays]

    times, rates = {}, {}
    for name, cls in DECODERS.items():
        decoder = cls(n, checks)
        found = corrections_as_array(n, [decoder.decode(s) for s in lists])
        assert np.array_equal((found.astype(np.float32) @ h.T.astype(np.float32)).astype(np.int64) % 2, arrays), \
            f"{name} misses a syndrome"
        rates[name] = logical_failures(kind, d, errors, found)
        times[name] = per_call(decoder.decode, lists, repeats)
    reference = matching.decode_batch(arrays)
    rates["pymatching"] = logical_failures(kind, d, errors, reference.astype(np.uint8))
    times["pymatching"] = per_call(matching.decode, list(arrays), repeats)
    t0 = time.perf_counter()
    matching.decode_batch(arrays)
    batch = (time.perf_counter() - t0) / shots

    us = lambda s: f"{s * 1e6:.2f}"  # noqa: E731
    row = (kind, str(d), str(prob), us(times["greedy"]), us(times["union-find"]), us(times["pymatching"]),
           f"{times['greedy'] / times['pymatching']:.2f}", f"{times['union-find'] / times['pymatching']:.2f}",
           us(batch), f"{rates['greedy']:.4f}", f"{rates['union-find']:.4f}", f"{rates['pymatching']:.4f}")
    print(" | ".join(row), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--codes", default="repetition,surface")
    p.add_argument("--distances", default=None, help="one list for every code (default: per code)")
    p.add_argument("--probabilities", default="0.01,0.05")
    p.add_argument("--shots", type=int, default=10_000, help="syndromes per repetition row")
    p.add_argument("--surface-shots", type=int, default=1_000, help="syndromes per surface row")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--seed", type=int, default=2024)
    args = p.parse_args()
    rng = np.random.default_rng(args.seed)
    defaults = {"repetition": "11,101,1001", "surface": "11,21,51,101"}

    print("load average: " + " ".join(f"{x:.1f}" for x in os.getloadavg()) + f" on {os.cpu_count()} cores")
    header = ("code", "d", "p", "greedy us", "union-find us", "PyMatching us", "greedy x", "union-find x",
              "batch us", "LER greedy", "LER union-find", "LER PyMatching")
    print(" | ".join(header))
    for kind in args.codes.split(","):
        shots = args.shots if kind == "repetition" else args.surface_shots
        for d in map(int, (args.distances or defaults[kind]).split(",")):
            for prob in map(float, args.probabilities.split(",")):
                run(kind, d, prob, shots, args.repeats, rng)
    print("load average: " + " ".join(f"{x:.1f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
