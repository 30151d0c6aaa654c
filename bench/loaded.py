"""A dynamic run on an idle and on a loaded machine, with one worker and with all cores.

    python3 bench/loaded.py [--shots 8] [--repeats 3]

The loaded rows keep every core busy with background processes (one spinning process per
logical core) while the run is timed, as on a shared machine or a busy laptop. A worker
pool that waits by spinning collapses there; one that sleeps after a short spin should stay
near the one-worker time under the same load. Each cell runs in its own process.
"""
import argparse
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import time

N_QUBITS = 17
DEFAULT_SHOTS = 8


def dynamic_dag(kq, n):
    """Layers of rotations and CNOTs around a mid-circuit measurement with feed-forward."""
    dag = kq.QuantumDAG(n, n)
    for layer in range(3):
        for q in range(n):
            dag.add_gate("RX" if (q + layer) % 2 else "RY", [q], [0.3 + 0.1 * q + layer])
        for q in range(layer % 2, n - 1, 2):
            dag.add_gate("CNOT", [q, q + 1], [])
        if layer == 1:
            dag.add_measure(0, 0)
            dag.add_gate_cond("X", [n - 1], [], 0, 1)
    for q in range(n):
        dag.add_measure(q, q)
    return dag


def cell(shots, repeats):
    import _kq_core
    dag = dynamic_dag(_kq_core, N_QUBITS)
    dag.simulate_dynamic(1, 1)  # warm-up
    times = []
    for r in range(repeats):
        start = time.perf_counter()
        dag.simulate_dynamic(shots, r)
        times.append(time.perf_counter() - start)
    print(json.dumps({"median": statistics.median(times)}))


def spin(stop):
    while not stop.is_set():
        pass


def run_cell(threads, shots, repeats, loaded):
    cores = os.cpu_count() or 1
    stop = multiprocessing.Event()
    busy = [multiprocessing.Process(target=spin, args=(stop,), daemon=True) for _ in range(cores if loaded else 0)]
    for p in busy:
        p.start()
    try:
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--cell", "--shots", str(shots),
                              "--repeats", str(repeats)], env=env, check=True, capture_output=True, text=True)
        return json.loads(out.stdout.strip().splitlines()[-1])["median"]
    finally:
        stop.set()
        for p in busy:
            p.join()


def rows(shots, repeats):
    """[(machine, threads, median seconds)] for idle and loaded, one worker and all cores."""
    cores = os.cpu_count() or 1
    out = []
    for loaded in (False, True):
        for threads in dict.fromkeys([1, cores]):
            t = run_cell(threads, shots, repeats, loaded)
            out.append(("loaded" if loaded else "idle", threads, t))
            print(f"[bench] dynamic n={N_QUBITS} shots={shots} {out[-1][0]} t={threads}: {t * 1e3:.1f}ms",
                  file=sys.stderr, flush=True)
    return out


def render(table, shots):
    lines = [f"# simulate_dynamic, n = {N_QUBITS}, {shots} shots; loaded = one spinning process per core\n",
             " machine  thr   median  vs 1 thr\n"]
    one = {m: t for m, thr, t in table if thr == 1}
    for m, thr, t in table:
        lines.append(f"{m:>8}  {thr:>3}  {t * 1e3:>6.1f}ms  {t / one[m]:>7.2f}x\n")
    return "".join(lines)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--shots", type=int, default=DEFAULT_SHOTS)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--cell", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    if args.cell:
        cell(args.shots, args.repeats)
        return 0
    print(render(rows(args.shots, args.repeats), args.shots))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
