"""Times the matrix-product-state engine against Qiskit Aer (method="matrix_product_state")
and quimb (CircuitMPS) on the same circuits and bond caps.

    python3 bench/mps_compare.py            # n = 32, 48, 64; chi = 64, 128, 256
    python3 bench/mps_compare.py --quick    # n = 32, chi = 64
    python3 bench/mps_compare.py --sizes 32,64 --chis 16,64 --threads-list 1,4 --tasks evolve \
        --baseline /path/to/older/build     # a column for an older _kq_core, timed the same way

Workloads: random brickwork (RX/RY/RZ on every qubit, then CZ on alternating neighbour pairs,
depth 20) and QAOA-like circuits (RZZ on the edges of a random 3-regular graph, RX mixers, 2
layers). Tasks: evolution alone, evolution plus 10^4 shots, and evolution plus a batch of n
Z_i Z_{i+1} expectations (i + 1 taken mod n). Each measurement runs in its own process with the
thread count set for every engine (OMP_NUM_THREADS, Aer's max_parallel_threads, NUMBA and
BLAS threads for quimb). Before a row is timed the ZZ expectations of all engines are
compared: where nothing is truncated they must agree to 1e-8; where the cap truncates, the
row shows our discarded weight next to the largest difference. The load average of the
machine is printed before and after the table.

Aer skips the simulation of a circuit that saves nothing, so every Aer run saves a value and the
timed run's value is checked: the evolve row saves <Z_0 Z_1> (cheap next to the evolution) and
it must equal the value of Aer's checked expval run to 1e-10 (plus the largest difference
between engines where the cap truncates); the sample row measures every qubit
and its counts must add up to the shots; the expval row saves the n values it is timed for. A
row whose Aer run fails this shows FAIL in Aer's column, and that time is not used.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import time

import numpy as np

SHOTS = 10_000


def brickwork(n, seed, depth=20):
    rng = np.random.default_rng(seed)
    ops = []
    for d in range(depth):
        for q in range(n):
            ops.append((["rx", "ry", "rz"][int(rng.integers(3))], [q], [float(rng.uniform(0, 2 * math.pi))]))
        for q in range(d % 2, n - 1, 2):
            ops.append(("cz", [q, q + 1], []))
    return ops


def qaoa(n, seed, layers=2):
    import networkx as nx
    graph = nx.random_regular_graph(3, n, seed=seed)
    rng = np.random.default_rng(seed)
    ops = []
    for _ in range(layers):
        gamma, beta = float(rng.uniform(0, math.pi)), float(rng.uniform(0, math.pi))
        for a, b in sorted(graph.edges()):
            ops.append(("rzz", [int(a), int(b)], [gamma]))
        for q in range(n):
            ops.append(("rx", [q], [beta]))
    return ops


WORKLOADS = {"brickwork": brickwork, "qaoa": qaoa}


def zz_pairs(n):
    return [(i, (i + 1) % n) for i in range(n)]


def run_kq(ops, n, chi, task):
    from _kq_core import QuantumDAG
    dag = QuantumDAG(n, 0)
    for name, qubits, params in ops:
        dag.add_gate(name, qubits, params)
    start = time.perf_counter()
    if task == "evolve":
        state = dag.evolve_mps(chi)
    elif task == "sample":
        dag.sample_mps(chi, SHOTS, 1)
    else:
        codes = []
        for a, b in zz_pairs(n):
            c = [0] * n
            c[a] = c[b] = 3
            codes.append(c)
        values = dag.simulate_mps_pauli_expval_batch(chi, codes)
    elapsed = time.perf_counter() - start
    out = {"time": elapsed}
    if task == "expval":
        out["zz"] = [v[0] for v in values]
        out["discarded"] = dag.evolve_mps(chi).discarded_weight()
    if task == "evolve":
        out["discarded"] = state.discarded_weight()
    return out


def run_aer(ops, n, chi, task, threads):
    from qiskit import QuantumCircuit, transpile
    from qiskit.quantum_info import Pauli
    from qiskit_aer import AerSimulator
    qc = QuantumCircuit(n)
    for name, qubits, params in ops:
        getattr(qc, name)(*params, *qubits)
    if task == "sample":
        qc.measure_all()
    else:
        pairs = zz_pairs(n) if task == "expval" else zz_pairs(n)[:1]
        for k, (a, b) in enumerate(pairs):
            label = ["I"] * n
            label[n - 1 - a] = label[n - 1 - b] = "Z"
            qc.save_expectation_value(Pauli("".join(label)), list(range(n)), label=f"zz{k}")
    sim = AerSimulator(method="matrix_product_state", matrix_product_state_max_bond_dimension=chi,
                       matrix_product_state_truncation_threshold=1e-16, max_parallel_threads=threads)
    # Aer's target stops at 63 qubits; the workloads use only gates Aer runs natively, so a
    # wider circuit goes in as it is.
    tqc = transpile(qc, sim, optimization_level=0) if n <= 63 else qc
    start = time.perf_counter()
    result = sim.run(tqc, shots=SHOTS if task == "sample" else 1).result()
    elapsed = time.perf_counter() - start
    out = {"time": elapsed}
    if task == "sample":
        out["shots"] = sum(result.get_counts().values())
    else:
        data = result.data()
        out["zz"] = [float(np.real(data[f"zz{k}"])) for k in range(len(pairs))]
    return out


def aer_problem(timed, task, checked, slack):
    """None when the timed Aer run shows it simulated the circuit, else what it lacks (`slack`:
    how far truncated runs may move)."""
    if task == "sample":
        return None if timed.get("shots") == SHOTS else f"counts add up to {timed.get('shots')}"
    if not timed.get("zz") or abs(timed["zz"][0] - checked["zz"][0]) > 1e-10 + slack:
        return "saved <Z0 Z1> differs from the checked run's"
    return None


def warm_quimb():
    """quimb compiles its kernels on first use: one small run of every step before timing."""
    import quimb as qu
    import quimb.tensor as qtn
    circ = qtn.CircuitMPS(4, gate_opts={"max_bond": 8, "cutoff": 1e-12, "cutoff_mode": "rel"})
    for name, qubits, params in brickwork(4, 0, depth=2) + [("rzz", [0, 3], [0.3])]:
        circ.apply_gate(name.upper(), *params, *qubits)
    circ.local_expectation(qu.pauli("Z") & qu.pauli("Z"), (0, 1))
    for _ in circ.sample(2, seed=1):
        pass


def run_quimb(ops, n, chi, task):
    import quimb as qu
    import quimb.tensor as qtn
    warm_quimb()
    start = time.perf_counter()
    circ = qtn.CircuitMPS(n, gate_opts={"max_bond": chi, "cutoff": 1e-12, "cutoff_mode": "rel"})
    for name, qubits, params in ops:
        circ.apply_gate(name.upper(), *params, *qubits)
    out = {}
    if task == "sample":
        for _ in circ.sample(SHOTS, seed=1):
            pass
    elif task == "expval":
        zz = qu.pauli("Z") & qu.pauli("Z")
        out["zz"] = [float(np.real(circ.local_expectation(zz, (a, b)))) for a, b in zz_pairs(n)]
    out["time"] = time.perf_counter() - start
    return out


def worker(args):
    ops = WORKLOADS[args.workload](args.n, args.seed)
    if args.worker == "kq":
        out = run_kq(ops, args.n, args.chi, args.task)
    elif args.worker == "aer":
        out = run_aer(ops, args.n, args.chi, args.task, args.threads)
    else:
        out = run_quimb(ops, args.n, args.chi, args.task)
    print(json.dumps(out))


def measure(engine, workload, n, chi, task, threads, seed, baseline=None):
    env = dict(os.environ)
    for var in ("OMP_NUM_THREADS", "NUMBA_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        env[var] = str(threads)
    if engine == "before":  # our engine from an older build
        env["PYTHONPATH"] = os.pathsep.join([baseline] + [x for x in env.get("PYTHONPATH", "").split(os.pathsep) if x])
        engine = "kq"
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", engine, "--workload", workload, "--n", str(n),
           "--chi", str(chi), "--task", task, "--threads", str(threads), "--seed", str(seed)]
    proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=3600)
    if proc.returncode != 0:
        return {"error": proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "failed"}
    return json.loads(proc.stdout.strip().splitlines()[-1])


def fmt_time(t):
    return "-" if t is None else (f"{t * 1e3:.1f}ms" if t < 1 else f"{t:.2f}s")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--peers", default="aer,quimb")
    p.add_argument("--sizes", help="qubit counts, comma-separated")
    p.add_argument("--chis", help="bond caps, comma-separated")
    p.add_argument("--threads-list", dest="threads_list", help="thread counts, comma-separated")
    p.add_argument("--tasks", default="evolve,sample,expval")
    p.add_argument("--workloads", default=",".join(WORKLOADS))
    p.add_argument("--baseline", help="directory holding an older _kq_core build, timed as 'before'")
    for hidden in ("worker", "workload", "task"):
        p.add_argument(f"--{hidden}", help=argparse.SUPPRESS)
    p.add_argument("--n", type=int, help=argparse.SUPPRESS)
    p.add_argument("--chi", type=int, help=argparse.SUPPRESS)
    p.add_argument("--threads", type=int, default=1, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        return worker(args)
    peers = [x for x in args.peers.split(",") if x]
    ints = lambda text: [int(x) for x in text.split(",") if x]  # noqa: E731
    sizes = ints(args.sizes) if args.sizes else [32] if args.quick else [32, 48, 64]
    chis = ints(args.chis) if args.chis else [64] if args.quick else [64, 128, 256]
    cores = os.cpu_count() or 1
    thread_counts = ints(args.threads_list) if args.threads_list else sorted({1, cores})
    before = ["before"] if args.baseline else []
    cols = before + peers
    n_failed = 0
    print("# load average %.2f %.2f %.2f on %d cores" % (*os.getloadavg(), cores))
    print(f"{'workload':>9} {'n':>3} {'chi':>4} {'thr':>3} {'task':>7} {'kq_core':>9} "
          + " ".join(f"{x:>9}" for x in cols) + (f" {'kq/bef':>7}" if before else "")
          + f" {'kq/best':>8} {'discarded':>10} {'max |dZZ|':>10}")
    for workload in [w for w in args.workloads.split(",") if w]:
        for n in sizes:
            for chi in chis:
                check = {e: measure(e, workload, n, chi, "expval", 1, args.seed) for e in ["kq"] + peers}
                ours = check["kq"]
                diffs = [max(abs(a - b) for a, b in zip(ours["zz"], r["zz"])) for e, r in check.items()
                         if e != "kq" and "zz" in r]
                worst = max(diffs) if diffs else float("nan")
                if ours["discarded"] < 1e-10 and worst > 1e-8:
                    print(f"# {workload} n={n} chi={chi}: FAIL, not timed: peers disagree by {worst:.2e} without "
                          "truncation", flush=True)
                    n_failed += 1
                    continue
                for threads in thread_counts:
                    for task in [t for t in args.tasks.split(",") if t]:
                        row = {e: measure(e, workload, n, chi, task, threads, args.seed, args.baseline)
                               for e in ["kq"] + cols}
                        times = {e: r.get("time") for e, r in row.items()}
                        failed = set()
                        if "aer" in row and "time" in row["aer"]:
                            slack = worst if ours["discarded"] >= 1e-10 else 0.0
                            problem = (aer_problem(row["aer"], task, check["aer"], slack) if "zz" in check["aer"]
                                       else "Aer's check run failed")
                            if problem:
                                print(f"# {workload} n={n} chi={chi} thr={threads} {task}: Aer FAIL, not timed: "
                                      f"{problem}", flush=True)
                                times["aer"] = None
                                failed.add("aer")
                                n_failed += 1
                        best = min((t for e, t in times.items() if e in peers and t), default=None)
                        ratio = f"{times['kq'] / best:.2f}" if best and times["kq"] else "-"
                        vs = (f" {times['kq'] / times['before']:>7.2f}" if times.get("before") and times["kq"]
                              else f" {'-':>7}") if before else ""
                        print(f"{workload:>9} {n:>3} {chi:>4} {threads:>3} {task:>7} {fmt_time(times['kq']):>9} "
                              + " ".join(f"{'FAIL' if e in failed else fmt_time(times[e]):>9}" for e in cols) + vs
                              + f" {ratio:>8} {ours['discarded']:>10.2e} {worst:>10.2e}", flush=True)
    print("# load average %.2f %.2f %.2f" % os.getloadavg())
    if n_failed:
        print(f"# {n_failed} row(s) FAILED their check and were not timed", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
