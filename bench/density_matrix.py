"""Times the density-matrix runs of `_kq_core`, noiseless and under Kraus noise, against
Qiskit Aer's density-matrix method (and Qulacs' DensityMatrix) on the same circuits.

    python3 bench/density_matrix.py                 # n = 10, 12, 14; 1 thread and all cores
    python3 bench/density_matrix.py --sizes 10,12   # fewer sizes
    python3 bench/density_matrix.py --sizes 10,12 --workloads brickwork   # the headline rows

Workloads: QFT and random brickwork (depth 8) from bench/workloads.py, each noiseless
(`simulate_dm`; Aer with no noise model) and noisy (`simulate_dm_noisy`). Noise: depolarizing
(p = 0.01) then amplitude damping (gamma = 0.02) on every qubit after every operation that
touches it (our "touch" placement), and a two-qubit depolarizing channel (p = 0.02) after
every two-qubit gate. Each thread count runs in its own subprocess (OMP_NUM_THREADS for us
and Qulacs, max_parallel_threads for Aer). Every peer's rho is compared with ours (largest
entry difference below 1e-10) before it is timed.

Columns: median wall time per run; `passes` = passes of our run over the 4^n entries;
`floor` = passes x 32 B x 4^n over the measured copy bandwidth; `kq/aer` and `kq/best` = our
time over Aer's and over the fastest peer's (below 1: we are faster). The load average is
printed before each thread count's rows. With the State methods present, the public-layout rows time the copy
path (`simulate_dm_noisy_state`, two passes) and the in-place path
(`simulate_dm_noisy_state_view`, one pass) through their KQ_DM_TRACE lines, against the
floor of their passes.
"""
import argparse
import json
import os
import re
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import workloads  # noqa: E402
from compare import copy_bandwidth, stderr_of, timed  # noqa: E402
from reference.density import amplitude_damping as damping  # noqa: E402
from reference.density import depolarizing, depolarizing_2q  # noqa: E402
from reference.density import kraus_flat as flat  # noqa: E402

P1, GAMMA, P2 = 0.01, 0.02, 0.02
DM_WORKLOADS = {"qft": lambda n, rng: workloads.qft(n, rng),
                "brickwork": lambda n, rng: workloads.brickwork(n, rng, depth=8)}


def our_passes(records, noisy, block=6, cap=64):
    """Passes of our run over the 4^n entries: consecutive operations share a pass while
    they touch at most `block` distinct qubits (the kernels' block runs); the noisy run
    also closes a pass after `cap` operations."""
    passes, qubits, count = 0, set(), 0
    for _, q, _ in records:
        grown = qubits | set(q)
        if len(grown) > block or (noisy and count == cap):
            passes, qubits, count = passes + 1, set(q), 1
        else:
            qubits, count = grown, count + 1
    return passes + (1 if count else 0)


class Ours:
    name = "kq_core"

    def __init__(self, threads):
        import _kq_core
        self.kq = _kq_core

    def prepare(self, n, records, noisy):
        dag = self.kq.QuantumDAG(n, 0)
        for name, q, p in records:
            dag.add_gate(name, q, p)
        if not noisy:
            return dag, None, None
        one = [(q, flat(depolarizing(P1))) for q in range(n)] + [(q, flat(damping(GAMMA))) for q in range(n)]
        return dag, one, [flat(depolarizing_2q(P2))]

    def run(self, prepared):
        dag, one, two = prepared
        return dag.simulate_dm() if one is None else dag.simulate_dm_noisy(one, two)

    @staticmethod
    def rho(out, n):
        return out.reshape(2**n, 2**n).T


class Aer:
    name = "aer"

    def __init__(self, threads):
        from qiskit import QuantumCircuit, transpile
        from qiskit_aer import AerSimulator
        from qiskit_aer import noise
        self.QuantumCircuit, self.transpile = QuantumCircuit, transpile
        e1 = noise.depolarizing_error(P1, 1).compose(noise.amplitude_damping_error(GAMMA))
        e2 = e1.tensor(e1).compose(noise.depolarizing_error(P2, 2))
        model = noise.NoiseModel(basis_gates=["h", "rx", "ry", "rz", "cx", "cz", "cp", "swap"])
        model.add_all_qubit_quantum_error(e1, ["h", "rx", "ry", "rz"])
        model.add_all_qubit_quantum_error(e2, ["cx", "cz", "cp", "swap"])
        self.sims = {True: AerSimulator(method="density_matrix", noise_model=model, max_parallel_threads=threads),
                     False: AerSimulator(method="density_matrix", max_parallel_threads=threads)}

    def prepare(self, n, records, noisy):
        qc = self.QuantumCircuit(n)
        for name, q, p in records:
            getattr(qc, {"CNOT": "cx"}.get(name, name.lower()))(*p, *q)
        qc.save_density_matrix()
        sim = self.sims[noisy]
        return sim, self.transpile(qc, sim, optimization_level=0)

    def run(self, prepared):
        sim, qc = prepared
        return sim.run(qc).result()

    @staticmethod
    def rho(out, n):
        return np.asarray(out.data(0)["density_matrix"])


class Qulacs:
    name = "qulacs"

    def __init__(self, threads):
        import qulacs
        from qulacs import gate
        self.qulacs, self.gate = qulacs, gate

    def prepare(self, n, records, noisy):
        g, c = self.gate, self.qulacs.QuantumCircuit(n)
        # Qulacs' first-named qubit of a two-qubit gate is its control as ours; noise gates
        # act as channels on a DensityMatrix.
        make = {"H": lambda q, p: g.H(q[0]), "RX": lambda q, p: g.RX(q[0], -p[0]),
                "RY": lambda q, p: g.RY(q[0], -p[0]), "RZ": lambda q, p: g.RZ(q[0], -p[0]),
                "CZ": lambda q, p: g.CZ(q[0], q[1]), "CX": lambda q, p: g.CNOT(q[0], q[1]),
                "SWAP": lambda q, p: g.SWAP(q[0], q[1]),
                "CP": lambda q, p: g.DenseMatrix([q[1], q[0]], np.diag([1, 1, 1, np.exp(1j * p[0])]))}
        for name, q, p in records:
            c.add_gate(make[name](q, p))
            if not noisy:
                continue
            for k in q:
                c.add_gate(g.DepolarizingNoise(k, 3 * P1 / 4))
                c.add_gate(g.AmplitudeDampingNoise(k, GAMMA))
            if len(q) == 2:
                c.add_gate(g.TwoQubitDepolarizingNoise(q[0], q[1], 15 * P2 / 16))
        return n, c

    def run(self, prepared):
        n, c = prepared
        state = self.qulacs.DensityMatrix(n)
        c.update_quantum_state(state)
        return state

    @staticmethod
    def rho(out, n):
        return out.get_matrix()


PEERS = {"aer": Aer, "qulacs": Qulacs}


def trace_ms(call):
    """The KQ_DM_TRACE durations (name -> ms) written while `call` runs."""
    return {k.decode(): float(v) for k, v in re.findall(rb"(\w+)(?:\([^)]*\))?=([\d.]+)ms",
                                                         stderr_of(call, "KQ_DM_TRACE", ""))}


def worker(args):
    threads = args.worker_threads
    sims, notes = [Ours(threads)], []
    for name in filter(None, args.peers.split(",")):
        try:
            sims.append(PEERS[name](threads))
        except ImportError as e:
            notes.append(f"{name} skipped: {e}")
    bw = copy_bandwidth(threads)
    print(json.dumps({"kind": "machine", "threads": threads, "bandwidth": bw, "notes": notes}), flush=True)
    print(json.dumps({"kind": "load", "threads": threads, "load": os.getloadavg()}), flush=True)
    for n in map(int, args.sizes.split(",")):
        for wl in args.workloads.split(","):
            for noisy in [{"none": False, "kraus": True}[x] for x in args.noise.split(",")]:
                cell(args, sims, threads, bw, n, wl, noisy)


def cell(args, sims, threads, bw, n, wl, noisy):
    records = DM_WORKLOADS[wl](n, np.random.default_rng(args.seed))
    noise = "kraus" if noisy else "none"
    ref = None
    for sim in sims:
        if sim.name == "qulacs" and n > args.qulacs_max_n:
            continue
        row = {"kind": "cell", "workload": wl, "noise": noise, "n": n, "threads": threads, "sim": sim.name}
        prepared = sim.prepare(n, records, noisy)
        # Results are checked equal before anything is timed.
        rho = np.array(sim.rho(sim.run(prepared), n), dtype=complex)
        if ref is None:
            ref = rho
            row["passes"] = our_passes(records, noisy)
            row["floor"] = row["passes"] * 32 * 4.0**n / bw
        diff = float(np.max(np.abs(rho - ref)))
        if diff > 1e-10:
            row["error"] = f"rho differs from ours by {diff:.3g}"
        else:
            row["median"], _ = timed(sim.run, prepared, args.repeats, args.budget)
        del rho, prepared
        print(json.dumps(row), flush=True)
    dag, one, two = sims[0].prepare(n, records, noisy)
    if noisy and hasattr(dag, "simulate_dm_noisy_state_view"):
        copy = trace_ms(lambda: dag.simulate_dm_noisy_state(one, two))
        view = trace_ms(lambda: dag.simulate_dm_noisy_state_view(one, two))
        print(json.dumps({"kind": "layout", "workload": wl, "n": n, "threads": threads,
                          "copy_ms": copy.get("pass1", 0) + copy.get("pass23", 0),
                          "inplace_ms": view.get("perm_inplace"),
                          "copy_floor_ms": 2 * 32 * 4.0**n / bw * 1e3,
                          "inplace_floor_ms": 32 * 4.0**n / bw * 1e3}), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="10,12,14")
    p.add_argument("--threads", default=None, help="e.g. 1,8 (default: 1 and all cores)")
    p.add_argument("--workloads", default="qft,brickwork")
    p.add_argument("--noise", default="none,kraus", help="none (noiseless), kraus (noisy) or both")
    p.add_argument("--peers", default="aer,qulacs")
    p.add_argument("--qulacs-max-n", type=int, default=10,
                   help="largest n for Qulacs (its DensityMatrix runs take minutes beyond)")
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--budget", type=float, default=20.0)
    p.add_argument("--seed", type=int, default=1234)
    p.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--worker-threads", type=int, default=1, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        return worker(args)
    threads = [int(t) for t in (args.threads or f"1,{os.cpu_count()}").split(",")]
    rows = []
    for t in threads:
        env = dict(os.environ, OMP_NUM_THREADS=str(t))
        out = subprocess.run([sys.executable, __file__, "--worker", "--worker-threads", str(t)] + sys.argv[1:],
                             env=env, capture_output=True, text=True, check=True).stdout
        rows += [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    table(rows)


def fmt(t):
    return "-" if t is None else (f"{t * 1e3:.1f}ms" if t < 1 else f"{t:.2f}s")


def table(rows):
    for r in rows:
        if r["kind"] == "machine":
            print(f"# {r['threads']} thr: copy bandwidth {r['bandwidth'] / 1e9:.1f} GB/s; {'; '.join(r['notes'])}")
        if r["kind"] == "load":
            print(f"# {r['threads']} thr: load average {' '.join(f'{x:.2f}' for x in r['load'])} before the rows")
    cells = {(r["workload"], r["noise"], r["n"], r["threads"], r["sim"]): r for r in rows if r["kind"] == "cell"}
    keys = sorted({k[:4] for k in cells}, key=lambda k: (k[3], k[0], k[1], k[2]))
    peers = sorted({k[4] for k in cells} - {"kq_core"})
    print(f"{'workload':>9} {'noise':>5} {'n':>3} {'thr':>3} {'passes':>6} {'kq_core':>9} " +
          " ".join(f"{p:>9}" for p in peers) + f" {'floor':>9} {'kq/aer':>7} {'kq/best':>14}")
    for wl, noise, n, t in keys:
        ours = cells.get((wl, noise, n, t, "kq_core"), {})
        times = {p: cells.get((wl, noise, n, t, p), {}).get("median") for p in peers}
        errs = [f"{p}: {cells[(wl, noise, n, t, p)]['error']}" for p in peers
                if "error" in cells.get((wl, noise, n, t, p), {})]
        best = min(((v, p) for p, v in times.items() if v), default=None)
        ratio = f"{ours['median'] / best[0]:.2f} ({best[1]})" if best and ours.get("median") else "-"
        aer = f"{ours['median'] / times['aer']:.2f}" if times.get("aer") and ours.get("median") else "-"
        print(f"{wl:>9} {noise:>5} {n:>3} {t:>3} {ours.get('passes', '-'):>6} {fmt(ours.get('median')):>9} " +
              " ".join(f"{fmt(times[p]):>9}" for p in peers) + f" {fmt(ours.get('floor')):>9} {aer:>7} {ratio:>14}" +
              (f"  [{'; '.join(errs)}]" if errs else ""))
    layout = [r for r in rows if r["kind"] == "layout"]
    if layout:
        print(f"{'workload':>9} {'n':>3} {'thr':>3} {'copy':>9} {'floor':>9} {'in-place':>9} {'floor':>9}")
        for r in layout:
            print(f"{r['workload']:>9} {r['n']:>3} {r['threads']:>3} {fmt(r['copy_ms'] / 1e3):>9} "
                  f"{fmt(r['copy_floor_ms'] / 1e3):>9} {fmt((r['inplace_ms'] or 0) / 1e3):>9} "
                  f"{fmt(r['inplace_floor_ms'] / 1e3):>9}")


if __name__ == "__main__":
    main()
