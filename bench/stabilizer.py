"""Times the stabilizer tableau of `_kq_core` against Stim.

    python3 bench/stabilizer.py             # every row
    python3 bench/stabilizer.py --quick     # smaller shot counts

Sampling rows: GHZ and random Clifford brickwork (random one-qubit Cliffords, then CX/CZ
on alternating pairs, depth 20) at n = 50, 200, 1000 with 10^5, 10^5, 10^4 shots. Both
sides start from a built state and end in a Python result: ours is `sample(shots, seed)`
(the measurement pass included, a dict of str to int); Stim's is `compile_sampler()` plus
`sample(shots, bit_packed=True)` (raw) and, for the counting column, plus the conversion to
the same dict. Gate rows: both sides start from one Python list of (name, [qubits])
records of a depth-n brickwork; ours is `from_gate_list`, Stim's is building a
`stim.Circuit` from the records plus `TableauSimulator().do_circuit`. The share of each
side's time spent converting the records is shown (ours: the same list with every name
replaced by "ID", which is parsed but applies no rule).

Before timing, the results are checked: GHZ keys are exactly {0^n, 1^n}; otherwise some of
our keys pass Stim's postselection and per-qubit marginals agree within 5 sigma. Our side
runs in a child process per thread count (all cores and one thread).
"""
import argparse
import collections
import json
import os
import random
import subprocess
import sys
import time

import numpy as np
import stim

ONE_QUBIT = ["H", "S", "SDG", "X", "Y", "Z", "SX", "SXDG"]
STIM = {"H": "H", "S": "S", "SDG": "S_DAG", "X": "X", "Y": "Y", "Z": "Z", "SX": "SQRT_X", "SXDG": "SQRT_X_DAG",
        "CX": "CX", "CZ": "CZ", "ID": "I"}


def ghz(n):
    return [("H", [0])] + [("CX", [q - 1, q]) for q in range(1, n)]


def brickwork(n, depth, seed):
    rng = random.Random(seed)
    gates = []
    for layer in range(depth):
        gates += [(rng.choice(ONE_QUBIT), [q]) for q in range(n)]
        gates += [(rng.choice(["CX", "CZ"]), [q, q + 1]) for q in range(layer % 2, n - 1, 2)]
    return gates


def stim_circuit(gates):
    c = stim.Circuit()
    for name, qubits in gates:
        c.append(STIM[name], qubits)
    return c


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def stim_counts(sampler, shots, n):
    bits = sampler.sample(shots)  # bool (shots, n), qubit 0 first like our keys
    text = (bits.view(np.uint8) + 48).tobytes().decode()
    return collections.Counter(text[i * n:(i + 1) * n] for i in range(shots))


def check(kind, n, gates, ours, stim_sampler, shots):
    if kind == "ghz":
        assert set(ours) <= {"0" * n, "1" * n} and len(ours) == 2, "GHZ keys"
        return
    sim = stim.TableauSimulator()
    sim.do_circuit(stim_circuit(gates))
    for key in list(ours)[:5]:
        probe = sim.copy()
        for q, bit in enumerate(key):
            probe.postselect_z(q, desired_value=bit == "1")  # raises when the key is impossible
    total = sum(ours.values())
    mine = np.zeros(n)
    for key, count in ours.items():
        mine += count * (np.frombuffer(key.encode(), dtype=np.uint8) - 48)
    theirs = stim_sampler.sample(shots).mean(axis=0)
    sigma = np.sqrt(0.25 / total + 0.25 / shots)
    assert np.all(np.abs(mine / total - theirs) <= 5 * sigma + 1e-12), "marginals differ"


def our_side(spec):
    """Runs in the child: our times for every row of `spec`."""
    from _kq_core import StabilizerTableau
    out = []
    for row in spec["rows"]:
        gates = ghz(row["n"]) if row["kind"] == "ghz" else brickwork(row["n"], row["depth"], 7)
        if row["what"] == "sample":
            t = StabilizerTableau.from_gate_list(row["n"], gates)
            result = t.sample(row["shots"], 1)
            sec = best_of(lambda: t.sample(row["shots"], 1), spec["repeats"])
            out.append({"sec": sec, "keys": list(result.items()) if row["keep"] else None})
        else:
            idle = [("ID", q) for _, q in gates]
            sec = best_of(lambda: StabilizerTableau.from_gate_list(row["n"], gates), spec["repeats"])
            conv = best_of(lambda: StabilizerTableau.from_gate_list(row["n"], idle), spec["repeats"])
            out.append({"sec": sec, "conv": conv})
    return out


def run_ours(rows, threads, repeats):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    spec = json.dumps({"rows": rows, "repeats": repeats})
    proc = subprocess.run([sys.executable, __file__, "--child"], input=spec, capture_output=True, text=True, env=env,
                          check=True)
    return json.loads(proc.stdout)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--child", action="store_true")
    args = p.parse_args()
    if args.child:
        print(json.dumps(our_side(json.loads(sys.stdin.read()))))
        return
    scale = 10 if args.quick else 1
    rows = []
    for kind in ("ghz", "brickwork"):
        for n, shots in ((50, 100_000), (200, 100_000), (1000, 10_000)):
            rows.append({"what": "sample", "kind": kind, "n": n, "depth": 20, "shots": shots // scale, "keep": True})
    for n in (200, 1000):
        rows.append({"what": "gates", "kind": "brickwork", "n": n, "depth": n})
    all_cores = run_ours(rows, None, args.repeats)
    one = run_ours([dict(r, keep=False) for r in rows], 1, args.repeats)
    print(f"# cores: {os.cpu_count()}; stim {stim.__version__}; best of {args.repeats}")
    print("# sampling: ratio = ours / Stim with counting (raw: / Stim raw; 1 thr: our one-thread time)")
    print(f"{'workload':>9} {'n':>5} {'shots':>7} {'ours':>9} {'ours 1thr':>9} {'stim raw':>9} {'stim cnt':>9}"
          f" {'ratio':>6} {'raw':>6} {'1thr':>6}")
    for row, mine, single in zip(rows, all_cores, one):
        if row["what"] != "sample":
            continue
        n, shots = row["n"], row["shots"]
        gates = ghz(n) if row["kind"] == "ghz" else brickwork(n, 20, 7)
        circuit = stim_circuit(gates)
        circuit.append("M", range(n))
        check(row["kind"], n, gates, dict(mine["keys"]), circuit.compile_sampler(), shots)
        raw = best_of(lambda: circuit.compile_sampler().sample(shots, bit_packed=True), args.repeats)
        cnt = best_of(lambda: stim_counts(circuit.compile_sampler(), shots, n), args.repeats)
        print(f"{row['kind']:>9} {n:>5} {shots:>7} {mine['sec'] * 1e3:>7.1f}ms {single['sec'] * 1e3:>7.1f}ms"
              f" {raw * 1e3:>7.1f}ms {cnt * 1e3:>7.1f}ms {mine['sec'] / cnt:>6.2f} {mine['sec'] / raw:>6.2f}"
              f" {single['sec'] / cnt:>6.2f}")
    print("# gates: from_gate_list vs stim.Circuit from the records + do_circuit (conv = record conversion share)")
    print(f"{'workload':>9} {'n':>5} {'gates':>7} {'ours':>9} {'conv':>5} {'stim':>9} {'conv':>5} {'ratio':>6}")
    for row, mine in zip(rows, all_cores):
        if row["what"] != "gates":
            continue
        n = row["n"]
        gates = brickwork(n, n, 7)
        build = best_of(lambda: stim_circuit(gates), args.repeats)
        total = best_of(lambda: stim.TableauSimulator().do_circuit(stim_circuit(gates)), args.repeats)
        print(f"{'brickwork':>9} {n:>5} {len(gates):>7} {mine['sec'] * 1e3:>7.1f}ms {mine['conv'] / mine['sec']:>5.2f}"
              f" {total * 1e3:>7.1f}ms {build / total:>5.2f} {mine['sec'] / total:>6.2f}")


if __name__ == "__main__":
    main()
