"""Times QuantumDAG.adjoint_grad against PennyLane Lightning's adjoint method.

    python3 bench/gradients.py            # every row below, 1 thread and all cores
    python3 bench/gradients.py --quick    # n = 16 and 18 only
    python3 bench/gradients.py --sizes 16,20 --layers 10   # the 320- and 400-parameter rows

Workload: a hardware-efficient ansatz of L layers (RY and RZ on every qubit, then a CNOT
ladder; P = 2nL parameters) with H = sum Z_i Z_{i+1} + sum X_i. Each thread count runs in
its own subprocess (OMP_NUM_THREADS sizes our pool and Lightning's OpenMP). Both gradients
are compared (to 1e-8) before anything is timed. Columns: median wall time of one whole
gradient; `fwd` = the forward pass of our call (the `fwd` field of its KQ_ADJ_TRACE line) and
`grad/fwd` = our gradient over it; `kq/lightning` below 1 means we are faster; `load` = the
one-minute load average when the row was timed.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
# (n, layers): P = 2 n L between about 100 and 500; L = 10 at n = 16 and 20 are the
# 320- and 400-parameter rows.
ROWS = [(16, 4), (16, 10), (18, 4), (20, 5), (20, 10), (22, 10)]


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true", help="n = 16 and 18 only")
    p.add_argument("--sizes", default=None, help="qubit counts among 16,18,20,22")
    p.add_argument("--layers", default=None, help="layer counts to keep (default: every row of the sizes)")
    p.add_argument("--threads", default=None, help="thread counts (default: 1 and all cores)")
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--budget", type=float, default=30.0, help="seconds after which a cell stops repeating")
    p.add_argument("--out", default=os.path.join(HERE, "results"))
    p.add_argument("--worker-threads", type=int, default=0, help=argparse.SUPPRESS)
    return p.parse_args(argv)


def rows_of(args):
    sizes = [int(s) for s in args.sizes.split(",")]
    layers = None if args.layers is None else [int(s) for s in args.layers.split(",")]
    return [(n, l) for n, l in ROWS if n in sizes and (layers is None or l in layers)]


def observable(n):
    return [([0] * q + [3, 3], 1.0, 0.0) for q in range(n - 1)] + [([0] * q + [1], 1.0, 0.0) for q in range(n)]


def values_for(n, layers, seed=7):
    rng = np.random.default_rng(seed)
    return rng.uniform(-np.pi, np.pi, size=(layers, n, 2))


def kq_circuit(kq, n, layers):
    dag = kq.QuantumDAG(n, 0)
    for layer in range(layers):
        for q in range(n):
            dag.add_gate("ry", [q], [f"t{layer}_{q}_0"])
            dag.add_gate("rz", [q], [f"t{layer}_{q}_1"])
        for q in range(n - 1):
            dag.add_gate("cx", [q, q + 1], [])
    return dag


def kq_gradient(dag, obs, angles):
    layers, n, _ = angles.shape
    values = {f"t{l}_{q}_{k}": float(angles[l, q, k]) for l in range(layers) for q in range(n) for k in range(2)}
    grads = dag.adjoint_grad(obs, values)
    return np.array([[[grads[f"t{l}_{q}_{k}"] for k in range(2)] for q in range(n)] for l in range(layers)])


def lightning_gradient(n, layers):
    import pennylane as qml
    from pennylane import numpy as pnp

    dev = qml.device("lightning.qubit", wires=n)
    terms = [qml.PauliZ(q) @ qml.PauliZ(q + 1) for q in range(n - 1)] + [qml.PauliX(q) for q in range(n)]
    h = qml.Hamiltonian([1.0] * len(terms), terms)

    @qml.qnode(dev, diff_method="adjoint")
    def energy(params):
        for layer in range(layers):
            for q in range(n):
                qml.RY(params[layer, q, 0], wires=q)
                qml.RZ(params[layer, q, 1], wires=q)
            for q in range(n - 1):
                qml.CNOT(wires=[q, q + 1])
        return qml.expval(h)

    grad = qml.grad(energy)
    return lambda angles: np.asarray(grad(pnp.array(angles, requires_grad=True)))


def forward_ms(dag, obs, angles):
    """The fwd field of one traced call."""
    err = tempfile.TemporaryFile()
    saved = os.dup(2)
    os.environ["KQ_ADJ_TRACE"] = "1"
    try:
        sys.stderr.flush()
        os.dup2(err.fileno(), 2)
        kq_gradient(dag, obs, angles)
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        del os.environ["KQ_ADJ_TRACE"]
    err.seek(0)
    text = err.read().decode()
    m = re.search(r"variant=(\w+) .*fwd=([\d.]+)ms", text)
    return float(m.group(2)), m.group(1)


def timed(run, repeats, budget):
    times, spent = [], 0.0
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
        spent += times[-1]
        if spent > budget:
            break
    return statistics.median(times)


def worker(args):
    import _kq_core as kq

    for n, layers in rows_of(args):
        obs = observable(n)
        angles = values_for(n, layers)
        dag = kq_circuit(kq, n, layers)
        ours = kq_gradient(dag, obs, angles)
        row = {"n": n, "layers": layers, "params": 2 * n * layers, "threads": args.worker_threads}
        try:
            peer = lightning_gradient(n, layers)
            theirs = peer(angles)
            err = float(np.max(np.abs(theirs - ours)))
            if err > 1e-8:
                raise SystemExit(f"n={n}: gradients differ by {err:.3g}")
            row["lightning"] = timed(lambda: peer(angles), args.repeats, args.budget)
        except ImportError as e:
            row["lightning"] = None
            row["note"] = f"lightning skipped: {e}"
        row["kq"] = timed(lambda: kq_gradient(dag, obs, angles), args.repeats, args.budget)
        row["fwd_ms"], row["variant"] = forward_ms(dag, obs, angles)
        row["load"] = os.getloadavg()[0]
        print(json.dumps(row), flush=True)


def fmt_time(t):
    return "-" if t is None else (f"{t * 1e3:.1f}ms" if t < 1 else f"{t:.2f}s")


def main(argv):
    args = parse_args(argv)
    if args.sizes is None:
        args.sizes = "16,18" if args.quick else "16,18,20,22"
    if args.worker_threads:
        return worker(args)
    threads = [int(t) for t in (args.threads or f"1,{os.cpu_count()}").split(",")]
    rows = []
    for t in threads:
        env = dict(os.environ, OMP_NUM_THREADS=str(t))
        cmd = [sys.executable, os.path.abspath(__file__), "--worker-threads", str(t), "--sizes", args.sizes,
               "--repeats", str(args.repeats), "--budget", str(args.budget)]
        if args.layers is not None:
            cmd += ["--layers", args.layers]
        out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
        rows += [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [f"# {stamp}; {platform.processor() or platform.machine()}, {os.cpu_count()} logical cores, "
             f"load average {os.getloadavg()[0]:.1f}",
             "# median wall time of one whole gradient; grad/fwd = our gradient over our forward pass",
             f"{'n':>3} {'L':>3} {'P':>4} {'thr':>4} {'variant':>9} {'kq_core':>9} {'fwd':>9} {'grad/fwd':>8} "
             f"{'lightning':>10} {'kq/lightning':>12} {'load':>5}"]
    for r in rows:
        ratio = "-" if r["lightning"] is None else f"{r['kq'] / r['lightning']:.2f}"
        lines.append(f"{r['n']:>3} {r['layers']:>3} {r['params']:>4} {r['threads']:>4} {r['variant']:>9} "
                     f"{fmt_time(r['kq']):>9} {r['fwd_ms']:>7.1f}ms {r['kq'] * 1e3 / r['fwd_ms']:>8.2f} "
                     f"{fmt_time(r['lightning']):>10} {ratio:>12} {r['load']:>5.1f}")
    text = "\n".join(lines)
    print(text)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "gradients.txt"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
