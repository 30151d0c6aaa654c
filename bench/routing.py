"""Times Router.route against Qiskit's SABRE routing on the same random circuits.

    python3 bench/routing.py            # 10^4 and 10^5 gates on ibm_eagle() and grid(12, 12)
    python3 bench/routing.py --quick    # 10^4 gates only

Half the gates are CNOTs on random qubit pairs, half Hadamards. Qiskit runs
transpile(..., initial_layout=trivial, layout_method="trivial", routing_method="sabre",
optimization_level=0) in a subprocess per thread count (RAYON_NUM_THREADS=1 and all cores);
our router is single-threaded. Before a row is reported both outputs are checked to put every
two-qubit gate on a link. The table gives both times, their ratio and the SWAP-count ratio.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def random_pairs(n, n_gates, seed):
    rng = np.random.default_rng(seed)
    ops = []
    for i in range(n_gates):
        if i % 2:
            a, b = rng.choice(n, 2, replace=False)
            ops.append((int(a), int(b)))
        else:
            ops.append((int(rng.integers(n)),))
    return ops


def device_links(name):
    from _kq_core import CouplingMap
    cm = CouplingMap.ibm_eagle() if name == "ibm_eagle" else CouplingMap.grid(12, 12)
    return cm, [tuple(e) for e in cm.edges()]


def run_ours(device, n_gates, seed):
    from _kq_core import QuantumDAG, Router
    cm, links = device_links(device)
    n = cm.n_qubits()
    dag = QuantumDAG(n, 0)
    for op in random_pairs(n, n_gates, seed):
        dag.add_gate("cx" if len(op) == 2 else "h", list(op), [])
    router = Router(cm)
    start = time.perf_counter()
    out = router.route(dag)
    elapsed = time.perf_counter() - start
    linked = set(links)
    for _, qubits, _ in out.to_gate_records():
        assert len(qubits) < 2 or tuple(sorted(qubits)) in linked
    return elapsed, router.last_routing["swaps"]


def run_qiskit(device, n_gates, seed):
    from qiskit import QuantumCircuit, transpile
    from qiskit.transpiler import CouplingMap as QCouplingMap
    _, links = device_links(device)
    n = 127 if device == "ibm_eagle" else 144
    qc = QuantumCircuit(n)
    for op in random_pairs(n, n_gates, seed):
        if len(op) == 2:
            qc.cx(*op)
        else:
            qc.h(op[0])
    cm = QCouplingMap([list(e) for e in links] + [[b, a] for a, b in links])
    start = time.perf_counter()
    out = transpile(qc, coupling_map=cm, initial_layout=list(range(n)), layout_method="trivial",
                    routing_method="sabre", optimization_level=0, seed_transpiler=seed)
    elapsed = time.perf_counter() - start
    linked = set(links)
    index = {q: i for i, q in enumerate(out.qubits)}
    for inst in out.data:
        qs = [index[q] for q in inst.qubits]
        assert len(qs) < 2 or tuple(sorted(qs)) in linked
    return elapsed, out.count_ops().get("swap", 0)


def worker(args):
    fn = run_ours if args.worker == "ours" else run_qiskit
    t, swaps = fn(args.device, args.gates, args.seed)
    print(json.dumps({"time": t, "swaps": swaps}))


def measure(kind, device, gates, seed, threads):
    env = dict(os.environ)
    if threads:
        env["RAYON_NUM_THREADS"] = str(threads)
        env["OMP_NUM_THREADS"] = str(threads)
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", kind, "--device", device, "--gates", str(gates),
           "--seed", str(seed)]
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--worker", choices=["ours", "qiskit"], help=argparse.SUPPRESS)
    p.add_argument("--device", help=argparse.SUPPRESS)
    p.add_argument("--gates", type=int, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        return worker(args)
    sizes = [10**4] if args.quick else [10**4, 10**5]
    cores = os.cpu_count() or 1
    print(f"{'device':<10} {'gates':>7} {'threads':>7} {'ours s':>8} {'qiskit s':>9} {'time ratio':>10} "
          f"{'ours swaps':>10} {'qiskit swaps':>12} {'swap ratio':>10}")
    for device in ("ibm_eagle", "grid12x12"):
        for gates in sizes:
            ours = measure("ours", device, gates, args.seed, 1)
            for threads in (1, cores):
                theirs = measure("qiskit", device, gates, args.seed, threads)
                print(f"{device:<10} {gates:>7} {threads:>7} {ours['time']:>8.3f} {theirs['time']:>9.3f} "
                      f"{ours['time'] / theirs['time']:>10.2f} {ours['swaps']:>10} {theirs['swaps']:>12} "
                      f"{ours['swaps'] / max(theirs['swaps'], 1):>10.2f}", flush=True)


if __name__ == "__main__":
    main()
