"""Times the syndrome decoders of `_kq_core` against PyMatching on repetition codes.

    python3 bench/decoders.py            # d = 11, 101, 1001; p = 0.01, 0.05; 10^4 syndromes
    python3 bench/decoders.py --shots 2000

Syndromes come from independent bit flips with probability p on the d data qubits and are
handed to our decoders as Python lists (PyMatching gets them as uint8 arrays, its own
input). Before timing, every correction of every decoder is checked to reproduce its
syndrome. The table gives the time per `decode` call, the ratio of ours to PyMatching's
`Matching.decode`, PyMatching's `decode_batch` time per syndrome, and the logical error
rate of each decoder (the correction and the error differ by the all-ones word).
"""
import argparse
import time

import numpy as np
import pymatching

import _kq_core as kq

DECODERS = {"greedy": kq.MWPMDecoder, "union-find": kq.UnionFindDecoder}


def chain_checks(d):
    h = np.zeros((d - 1, d), dtype=np.uint8)
    idx = np.arange(d - 1)
    h[idx, idx] = 1
    h[idx, idx + 1] = 1
    return h


def per_call(fn, items, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        for x in items:
            fn(x)
        best = min(best, time.perf_counter() - t0)
    return best / len(items)


def corrections_as_array(d, results):
    out = np.zeros((len(results), d), dtype=np.uint8)
    for row, corrections in enumerate(results):
        for q, letter in corrections:
            assert letter == "X"
            out[row, q] ^= 1
    return out


def logical_failures(errors, corrections):
    residual = errors ^ corrections
    assert np.all((residual == 0).all(axis=1) | (residual == 1).all(axis=1)), "a correction misses its syndrome"
    return float(residual[:, 0].mean())


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--distances", default="11,101,1001")
    p.add_argument("--probabilities", default="0.01,0.05")
    p.add_argument("--shots", type=int, default=10_000)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--seed", type=int, default=2024)
    args = p.parse_args()
    rng = np.random.default_rng(args.seed)

    header = ("d", "p", "greedy us", "union-find us", "PyMatching us", "greedy x", "union-find x",
              "batch us", "LER greedy", "LER union-find", "LER PyMatching")
    print(" | ".join(header))
    for d in map(int, args.distances.split(",")):
        h = chain_checks(d)
        matching = pymatching.Matching(h)
        for prob in map(float, args.probabilities.split(",")):
            errors = (rng.random((args.shots, d)) < prob).astype(np.uint8)
            arrays = (h @ errors.T % 2).T.astype(np.uint8)
            lists = [row.tolist() for row in arrays]

            times, rates = {}, {}
            for name, cls in DECODERS.items():
                decoder = cls.for_repetition(d)
                found = corrections_as_array(d, [decoder.decode(s) for s in lists])
                assert np.array_equal((h @ found.T % 2).T, arrays), f"{name} misses a syndrome"
                rates[name] = logical_failures(errors, found)
                times[name] = per_call(decoder.decode, lists, args.repeats)
            reference = matching.decode_batch(arrays)
            rates["pymatching"] = logical_failures(errors, reference.astype(np.uint8))
            times["pymatching"] = per_call(matching.decode, list(arrays), args.repeats)
            t0 = time.perf_counter()
            matching.decode_batch(arrays)
            batch = (time.perf_counter() - t0) / args.shots

            us = lambda s: f"{s * 1e6:.2f}"  # noqa: E731
            row = (str(d), str(prob), us(times["greedy"]), us(times["union-find"]), us(times["pymatching"]),
                   f"{times['greedy'] / times['pymatching']:.2f}", f"{times['union-find'] / times['pymatching']:.2f}",
                   us(batch), f"{rates['greedy']:.4f}", f"{rates['union-find']:.4f}", f"{rates['pymatching']:.4f}")
            print(" | ".join(row), flush=True)


if __name__ == "__main__":
    main()
