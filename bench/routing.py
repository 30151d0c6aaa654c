"""Times Router.route against Qiskit's SABRE routing on the same random circuits.

    python3 bench/routing.py            # 10^4 and 10^5 gates on ibm_eagle() and grid(12, 12)
    python3 bench/routing.py --quick    # 10^4 gates only

Half the gates are CNOTs on random qubit pairs, half Hadamards. Qiskit runs
transpile(..., initial_layout=trivial, layout_method="trivial", routing_method="sabre",
optimization_level=0) in a subprocess per thread count (RAYON_NUM_THREADS=1 and all cores);
our router is single-threaded. Times are medians of --repeats runs.

Before a row is timed, each side's output is checked against the input: every two-qubit gate
on a link, and the same unitary. The circuits are Clifford, so the unitary check is exact at
127 and 144 qubits: Stim's tableau of the output equals the input's, with logical qubit l read
in on the physical qubit the side's initial layout gives it and read out on the one its final
layout gives it (our router's `last_routing`, Qiskit's `layout.initial_index_layout()` and
`final_index_layout()`), signs included. A row whose check fails is printed as FAIL and not
timed. The table gives both times, their ratio and the SWAP-count ratio.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from timing import finish, load_text

HERE = os.path.dirname(os.path.abspath(__file__))
STIM = {"h": "H", "cx": "CX", "cnot": "CX", "swap": "SWAP"}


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


def tableau(n, records):
    """Stim's tableau of `records` ((name, qubits) with our lower-case names) on n qubits."""
    import stim
    lines = [f"I {' '.join(map(str, range(n)))}"]
    for name, qubits in records:
        if name.lower() not in STIM:
            raise ValueError(f"no Clifford rule for {name}")
        lines.append(f"{STIM[name.lower()]} {' '.join(map(str, qubits))}")
    return stim.Tableau.from_circuit(stim.Circuit("\n".join(lines)))


def check(n, links, records_in, records_out, initial, final):
    """None when `records_out` routes `records_in` onto `links` under the layouts, else what
    is wrong."""
    linked = {tuple(sorted(e)) for e in links}
    for name, qubits in records_out:
        if len(qubits) == 2 and tuple(sorted(qubits)) not in linked:
            return f"{name} on {qubits} is not on a link"
        if len(qubits) > 2:
            return f"{name} on {len(qubits)} qubits"
    try:
        want = tableau(n, records_in).to_numpy()
        got = tableau(n, records_out).to_numpy()
    except ValueError as e:
        return str(e)
    init, fin = np.asarray(initial), np.asarray(final)
    if sorted(init) != list(range(n)) or sorted(fin) != list(range(n)):
        return "a layout is not a permutation of the device's qubits"
    # Pauli on logical l in = Pauli on physical init[l]; logical j out = physical fin[j].
    for a, b in zip(want[:4], got[:4]):
        if not np.array_equal(b[np.ix_(init, fin)], a):
            return "the unitary differs from the input's under the layouts"
    for a, b in zip(want[4:], got[4:]):
        if not np.array_equal(b[init], a):
            return "a sign differs from the input's under the layouts"
    return None


def run_ours(device, n_gates, seed, repeats):
    from _kq_core import QuantumDAG, Router
    cm, links = device_links(device)
    n = cm.n_qubits()
    ops = random_pairs(n, n_gates, seed)
    dag = QuantumDAG(n, 0)
    for op in ops:
        dag.add_gate("cx" if len(op) == 2 else "h", list(op), [])
    router = Router(cm)
    out = router.route(dag)
    layouts = router.last_routing
    records_in = [("cx" if len(op) == 2 else "h", list(op)) for op in ops]
    records_out = [(name, list(q)) for name, q, _ in out.to_gate_records()]
    problem = check(n, links, records_in, records_out, layouts["initial_layout"], layouts["final_layout"])
    if problem:
        return {"error": problem}
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        router.route(dag)
        times.append(time.perf_counter() - start)
    return {"time": statistics.median(times), "swaps": layouts["swaps"]}


def run_qiskit(device, n_gates, seed, repeats):
    from qiskit import QuantumCircuit, transpile
    from qiskit.transpiler import CouplingMap as QCouplingMap
    _, links = device_links(device)
    n = 127 if device == "ibm_eagle" else 144
    ops = random_pairs(n, n_gates, seed)
    qc = QuantumCircuit(n)
    for op in ops:
        if len(op) == 2:
            qc.cx(*op)
        else:
            qc.h(op[0])
    cm = QCouplingMap([list(e) for e in links] + [[b, a] for a, b in links])

    def run():
        return transpile(qc, coupling_map=cm, initial_layout=list(range(n)), layout_method="trivial",
                         routing_method="sabre", optimization_level=0, seed_transpiler=seed)

    out = run()
    index = {q: i for i, q in enumerate(out.qubits)}
    records_in = [("cx" if len(op) == 2 else "h", list(op)) for op in ops]
    records_out = [(inst.operation.name, [index[q] for q in inst.qubits]) for inst in out.data]
    problem = check(n, links, records_in, records_out, out.layout.initial_index_layout(),
                    out.layout.final_index_layout())
    if problem:
        return {"error": problem}
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return {"time": statistics.median(times), "swaps": out.count_ops().get("swap", 0)}


def worker(args):
    fn = run_ours if args.worker == "ours" else run_qiskit
    print(json.dumps(fn(args.device, args.gates, args.seed, args.repeats)))


def measure(kind, device, gates, seed, threads, repeats):
    env = dict(os.environ)
    if threads:
        env["RAYON_NUM_THREADS"] = str(threads)
        env["OMP_NUM_THREADS"] = str(threads)
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", kind, "--device", device, "--gates", str(gates),
           "--seed", str(seed), "--repeats", str(repeats)]
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--worker", choices=["ours", "qiskit"], help=argparse.SUPPRESS)
    p.add_argument("--device", help=argparse.SUPPRESS)
    p.add_argument("--gates", type=int, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        return worker(args)
    sizes = [10**4] if args.quick else [10**4, 10**5]
    cores = os.cpu_count() or 1
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {cores} logical cores; median of "
          f"{args.repeats}; load average {load_text()}")
    print(f"{'device':<10} {'gates':>7} {'threads':>7} {'ours s':>8} {'qiskit s':>9} {'time ratio':>10} "
          f"{'ours swaps':>10} {'qiskit swaps':>12} {'swap ratio':>10}")
    failed = 0
    for device in ("ibm_eagle", "grid12x12"):
        for gates in sizes:
            ours = measure("ours", device, gates, args.seed, 1, args.repeats)
            for threads in (1, cores):
                theirs = measure("qiskit", device, gates, args.seed, threads, args.repeats)
                bad = [f"{who}: {r['error']}" for who, r in (("ours", ours), ("qiskit", theirs)) if "error" in r]
                if bad:
                    failed += 1
                    print(f"{device:<10} {gates:>7} {threads:>7} FAIL, not timed: {'; '.join(bad)}", flush=True)
                    continue
                print(f"{device:<10} {gates:>7} {threads:>7} {ours['time']:>8.3f} {theirs['time']:>9.3f} "
                      f"{ours['time'] / theirs['time']:>10.2f} {ours['swaps']:>10} {theirs['swaps']:>12} "
                      f"{ours['swaps'] / max(theirs['swaps'], 1):>10.2f}", flush=True)
    return finish(failed)


if __name__ == "__main__":
    sys.exit(main())
