"""Times the stabilizer tableau of `_kq_core` against Stim, each run the way its users run it.

    python3 bench/stabilizer.py             # every row
    python3 bench/stabilizer.py --quick     # a tenth of the shots, gate rows at n = 200 and 500

Circuits: GHZ and random Clifford brickwork (random one-qubit Cliffords, then CX/CZ on
alternating pairs). Our input is one Python list of (name, [qubits]) records; Stim's is the same
circuit as Stim circuit text (one instruction per line), since that is how Stim circuits are
written. Every figure comes in two forms:

- run: the work alone on a built object. Ours: `sample(shots, seed)` on a built tableau (a dict
  of str to int, the measurement pass included) and `from_gate_list` for gates (there is no
  lighter entry point; the share spent reading the records is shown, measured with every name
  replaced by "ID", which is parsed but applies nothing). Stim: `sampler.sample(shots,
  bit_packed=True)` on a compiled sampler, and `TableauSimulator.do_circuit(circuit)` on a
  parsed circuit.
- build + run: from the input form. Ours: `from_gate_list` then `sample`. Stim:
  `stim.Circuit(text)`, `compile_sampler()` (its reference sample included) and `sample`; and
  `stim.Circuit(text)` then `do_circuit`. For sampling, a third Stim figure adds the counting of
  its bool samples into the same dict of str to int that ours returns.

Sampling rows: n = 50, 200, 1000 with 10^5, 10^5, 10^4 shots, brickwork depth 20. Gate rows:
brickwork of depth n at n = 200 and 1000 (59 900 and 1 499 500 gates).

Before any row is timed it is checked, and a row that fails is printed as FAIL and not timed:
our tableau (destabilizers and stabilizers with signs) equals Stim's tableau of the same circuit
bit for bit; for sampling also GHZ keys are exactly {0^n, 1^n}, or the first keys pass Stim's
postselection and the per-qubit marginals agree with Stim's samples within 5 sigma. Our side runs
in a child process per thread count (all cores and one thread); Stim is single-threaded. Times
are medians of --repeats runs.
"""
import argparse
import collections
import hashlib
import json
import os
import random
import subprocess
import sys
import time

import numpy as np
import stim

from timing import finish, load_text, median_time

ONE_QUBIT = ["H", "S", "SDG", "X", "Y", "Z", "SX", "SXDG"]
STIM = {"H": "H", "S": "S", "SDG": "S_DAG", "X": "X", "Y": "Y", "Z": "Z", "SX": "SQRT_X", "SXDG": "SQRT_X_DAG",
        "CX": "CX", "CZ": "CZ"}


def ghz(n):
    return [("H", [0])] + [("CX", [q - 1, q]) for q in range(1, n)]


def brickwork(n, depth, seed):
    rng = random.Random(seed)
    gates = []
    for layer in range(depth):
        gates += [(rng.choice(ONE_QUBIT), [q]) for q in range(n)]
        gates += [(rng.choice(["CX", "CZ"]), [q, q + 1]) for q in range(layer % 2, n - 1, 2)]
    return gates


def gates_of(row):
    return ghz(row["n"]) if row["kind"] == "ghz" else brickwork(row["n"], row["depth"], 7)


def stim_text(gates, measure_n=0):
    lines = [f"{STIM[name]} {' '.join(map(str, qubits))}" for name, qubits in gates]
    if measure_n:
        lines.append("M " + " ".join(map(str, range(measure_n))))
    return "\n".join(lines) + "\n"


def digest(x, z, r):
    """One hash of a tableau: destabilizer rows then stabilizer rows, x bits, z bits, signs."""
    h = hashlib.sha256()
    for a in (x, z, r):
        h.update(np.packbits(np.asarray(a, dtype=bool), axis=-1).tobytes())
    return h.hexdigest()


def stim_digest(circuit):
    x2x, x2z, z2x, z2z, xs, zs = stim.Tableau.from_circuit(circuit).to_numpy()
    return digest(np.vstack([x2x, z2x]), np.vstack([x2z, z2z]), np.concatenate([xs, zs]))


def stim_counts(sampler, shots, n):
    bits = sampler.sample(shots)  # bool (shots, n), qubit 0 first like our keys
    text = (bits.view(np.uint8) + 48).tobytes().decode()
    return collections.Counter(text[i * n:(i + 1) * n] for i in range(shots))


def check_samples(kind, n, body, circuit, ours, shots):
    """None when our histogram is consistent with the circuit (`body`, then `circuit` = `body`
    and the measurements), else what is wrong."""
    if kind == "ghz":
        return None if set(ours) == {"0" * n, "1" * n} else "GHZ keys are not exactly 0^n and 1^n"
    sim = stim.TableauSimulator()
    sim.do_circuit(body)
    for key in list(ours)[:5]:
        probe = sim.copy()
        try:
            for q, bit in enumerate(key):
                probe.postselect_z(q, desired_value=bit == "1")
        except ValueError:
            return f"key {key[:16]}... is impossible"
    total = sum(ours.values())
    mine = np.zeros(n)
    for key, count in ours.items():
        mine += count * (np.frombuffer(key.encode(), dtype=np.uint8) - 48)
    theirs = circuit.compile_sampler().sample(shots).mean(axis=0)
    sigma = np.sqrt(0.25 / total + 0.25 / shots)
    worst = float(np.max(np.abs(mine / total - theirs) - 5 * sigma))
    return None if worst <= 1e-12 else f"a marginal differs from Stim's by more than 5 sigma (+{worst:.3g})"


def our_side(spec):
    """Runs in the child: for every row of `spec`, our tableau's digest, our sample (when
    asked) and our times."""
    from _kq_core import StabilizerTableau
    out = []
    reps = spec["repeats"]
    for row in spec["rows"]:
        n, gates = row["n"], gates_of(row)
        t = StabilizerTableau.from_gate_list(n, gates)
        x, z, r = t.to_numpy()
        res = {"digest": digest(x & 1, z & 1, r & 1)}
        if row["what"] == "sample":
            shots = row["shots"]
            result = t.sample(shots, 1)
            if row["keep"]:
                res["keys"] = list(result.items())
            res["run"] = median_time(lambda: t.sample(shots, 1), reps)
            res["build_run"] = median_time(lambda: StabilizerTableau.from_gate_list(n, gates).sample(shots, 1), reps)
        else:
            idle = [("ID", q) for _, q in gates]
            res["run"] = median_time(lambda: StabilizerTableau.from_gate_list(n, gates), reps)
            res["conv"] = median_time(lambda: StabilizerTableau.from_gate_list(n, idle), reps)
        out.append(res)
    return out


def run_ours(rows, threads, repeats):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    spec = json.dumps({"rows": rows, "repeats": repeats})
    proc = subprocess.run([sys.executable, __file__, "--child"], input=spec, capture_output=True, text=True, env=env,
                          check=True)
    return json.loads(proc.stdout)


def ms(t):
    return f"{t * 1e3:.1f}ms"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--child", action="store_true")
    args = p.parse_args()
    if args.child:
        print(json.dumps(our_side(json.loads(sys.stdin.read()))))
        return 0
    scale = 10 if args.quick else 1
    rows = []
    for kind in ("ghz", "brickwork"):
        for n, shots in ((50, 100_000), (200, 100_000), (1000, 10_000)):
            rows.append({"what": "sample", "kind": kind, "n": n, "depth": 20, "shots": shots // scale, "keep": True})
    for n in (200, 500) if args.quick else (200, 1000):
        rows.append({"what": "gates", "kind": "brickwork", "n": n, "depth": n})
    load = load_text()
    all_cores = run_ours(rows, None, args.repeats)
    one = run_ours([dict(r, keep=False) for r in rows], 1, args.repeats)
    reps = args.repeats
    failed = 0
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {os.cpu_count()} logical cores; "
          f"stim {stim.__version__}; median of {reps}; load average {load}")
    print("# sampling. run: ours sample() on a built tableau (all cores; 1thr: one thread) vs Stim sample() on a"
          " compiled sampler;")
    print("# b+r: ours from_gate_list + sample vs Stim Circuit(text) + compile_sampler + sample; +cnt: Stim b+r"
          " counted into our dict")
    print(f"{'workload':>9} {'n':>5} {'shots':>7} {'ours run':>9} {'ours 1thr':>9} {'ours b+r':>9} {'stim run':>9}"
          f" {'stim b+r':>9} {'stim +cnt':>9} {'run':>6} {'1thr':>6} {'b+r':>6} {'+cnt':>6}")
    for row, mine, single in zip(rows, all_cores, one):
        if row["what"] != "sample":
            continue
        n, shots = row["n"], row["shots"]
        text = stim_text(gates_of(row), n)
        circuit, body = stim.Circuit(text), stim.Circuit(stim_text(gates_of(row)))
        problem = None
        if mine["digest"] != stim_digest(body) or single["digest"] != mine["digest"]:
            problem = "tableau differs from Stim's"
        problem = problem or check_samples(row["kind"], n, body, circuit, dict(mine["keys"]), shots)
        if problem:
            failed += 1
            print(f"{row['kind']:>9} {n:>5} {shots:>7} FAIL: {problem}; not timed", flush=True)
            continue
        sampler = circuit.compile_sampler()
        run = median_time(lambda: sampler.sample(shots, bit_packed=True), reps)
        build_run = median_time(lambda: stim.Circuit(text).compile_sampler().sample(shots, bit_packed=True), reps)
        counted = median_time(lambda: stim_counts(stim.Circuit(text).compile_sampler(), shots, n), reps)
        print(f"{row['kind']:>9} {n:>5} {shots:>7} {ms(mine['run']):>9} {ms(single['run']):>9}"
              f" {ms(mine['build_run']):>9} {ms(run):>9} {ms(build_run):>9} {ms(counted):>9}"
              f" {mine['run'] / run:>6.2f} {single['run'] / run:>6.2f} {mine['build_run'] / build_run:>6.2f}"
              f" {mine['build_run'] / counted:>6.2f}", flush=True)
    print("# gates. ours: from_gate_list (conv: share spent reading the records); stim run: do_circuit of a parsed"
          " circuit;")
    print("# stim b+r: Circuit(text) + do_circuit. Ratios: ours (all cores) / stim run, / stim b+r; 1thr: ours one"
          " thread / stim run")
    print(f"{'workload':>9} {'n':>5} {'gates':>8} {'ours':>9} {'ours 1thr':>9} {'conv':>5} {'stim run':>9}"
          f" {'stim b+r':>9} {'run':>6} {'b+r':>6} {'1thr':>6}")
    for row, mine, single in zip(rows, all_cores, one):
        if row["what"] != "gates":
            continue
        n = row["n"]
        gates = gates_of(row)
        text = stim_text(gates)
        circuit = stim.Circuit(text)
        if mine["digest"] != stim_digest(circuit) or single["digest"] != mine["digest"]:
            failed += 1
            print(f"{'brickwork':>9} {n:>5} {len(gates):>8} FAIL: tableau differs from Stim's; not timed", flush=True)
            continue

        def fresh():
            sim = stim.TableauSimulator()
            sim.set_num_qubits(n)
            return sim

        run = median_time(lambda sim: sim.do_circuit(circuit), reps, setup=fresh)
        build_run = median_time(lambda: stim.TableauSimulator().do_circuit(stim.Circuit(text)), reps)
        print(f"{'brickwork':>9} {n:>5} {len(gates):>8} {ms(mine['run']):>9} {ms(single['run']):>9}"
              f" {mine['conv'] / mine['run']:>5.2f} {ms(run):>9} {ms(build_run):>9} {mine['run'] / run:>6.2f}"
              f" {mine['run'] / build_run:>6.2f} {single['run'] / run:>6.2f}", flush=True)
    return finish(failed)


if __name__ == "__main__":
    sys.exit(main())
