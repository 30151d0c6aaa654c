"""Times `_kq_core` against Qiskit Aer, Qulacs and qsim on the same circuits.

    python3 bench/compare.py            # n = 20, 24, 26 (and 28 when memory allows),
                                        # with 1 thread and with all cores
    python3 bench/compare.py --quick    # n = 20 only
    python3 bench/compare.py --breakdown  # our engine only (no peers), n = 22: step kinds
                                          # against their floors, for developers

Both end with the rows of bench/loaded.py: a 17-qubit dynamic run with one worker and with
all cores, on the idle machine and with every core kept busy by background processes.

Each thread count runs in its own subprocess (OMP_NUM_THREADS sizes our pool, and each
peer gets its own thread setting to match). Before a simulator is timed, its final state
is checked against ours: fidelity above 1 - 1e-10 (1 - 1e-5 for single precision). The
table gives the median wall time per workload, size, thread count and simulator, the ratio
of ours to the fastest peer, and the floor of our plan (bench/README.md has the model).
A second table breaks our runs down by step kind (the executors' step clock): which kind
dominates and how far each kind is from its floor; a third holds the speed targets, PASS or
MISS. Results go to bench/results/ as text and CSV.
"""
import argparse
import csv
import datetime
import io
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import breakdown  # noqa: E402
import workloads  # noqa: E402

F64_TOL, F32_TOL = 1e-10, 1e-5


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true", help="n = 20 only")
    p.add_argument("--breakdown", action="store_true",
                   help="our engine only (no peers, no loaded-machine rows, nothing written), n = 22 "
                        "unless --sizes says otherwise: the step-kind breakdown and the targets")
    p.add_argument("--sizes", default=None, help="qubit counts, e.g. 20,24,26,28")
    p.add_argument("--threads", default=None, help="thread counts, e.g. 1,8 (default: 1 and all cores)")
    p.add_argument("--workloads", default=",".join(workloads.BUILDERS), help="subset of workloads")
    p.add_argument("--peers", default="aer,qulacs,qsim", help="subset of peers")
    p.add_argument("--repeats", type=int, default=5, help="timed runs per cell (fewer for slow cells)")
    p.add_argument("--budget", type=float, default=20.0, help="seconds after which a cell stops repeating")
    p.add_argument("--seed", type=int, default=1234)
    p.add_argument("--out", default=os.path.join(HERE, "results"))
    p.add_argument("--skip-loaded", action="store_true",
                   help="leave out the dynamic run on an idle and a loaded machine (bench/loaded.py)")
    p.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--worker-threads", type=int, default=1, help=argparse.SUPPRESS)
    return p.parse_args(argv)


# ---------------------------------------------------------------------------------------
# Worker: one thread count, every workload, size and simulator.

def copy_bandwidth(threads, nbytes=1 << 29):
    """Bytes per second moved by a copy (read + write) on `threads` threads, best of 5."""
    src = np.ones(nbytes // 8)
    dst = np.empty_like(src)
    pieces = np.array_split(np.arange(src.size), threads)
    bounds = [(int(p[0]), int(p[-1]) + 1) for p in pieces if p.size]

    def part(b):
        np.copyto(dst[b[0]:b[1]], src[b[0]:b[1]])

    best = float("inf")
    with ThreadPoolExecutor(max_workers=threads) as pool:
        for _ in range(5):
            start = time.perf_counter()
            list(pool.map(part, bounds))
            best = min(best, time.perf_counter() - start)
    return 2 * nbytes / best


def stderr_of(call, setting, value):
    """What the module writes to standard error while `call` runs with the environment
    setting `setting` = `value` (bytes)."""
    err = tempfile.TemporaryFile()
    saved = os.dup(2)
    os.environ[setting] = value
    try:
        sys.stderr.flush()
        os.dup2(err.fileno(), 2)
        call()
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        del os.environ[setting]
    err.seek(0)
    return err.read()


def plan_passes(dag):
    """Steps of our plan for `dag`: one pass over the state each (from the plan dump)."""
    m = re.search(rb"\[kq-plan\] n=\d+ total=(\d+)", stderr_of(dag.simulate, "KQ_PLAN_DUMP", "1"))
    return int(m.group(1)) if m else None


def timed(run, prepared, repeats, budget):
    times = []
    spent = 0.0
    for _ in range(repeats):
        start = time.perf_counter()
        out = run(prepared)
        elapsed = time.perf_counter() - start
        del out
        times.append(elapsed)
        spent += elapsed
        if spent > budget:
            break
    return statistics.median(times), len(times)


def worker(args):
    import peers

    threads = args.worker_threads
    sims = [peers.KqCore(threads)]
    if hasattr(sims[0].kq.QuantumDAG, "simulate_f32"):
        sims.append(peers.KqCore(threads, f32=True))
    notes = []
    if not hasattr(sims[0].kq.GateSequence, "from_qv_circuit"):
        notes.append("qv built gate by gate: GateSequence.from_qv_circuit is not available")
    for name in filter(None, args.peers.split(",")):
        try:
            sims.append(peers.PEERS[name](threads))
        except ImportError as e:
            notes.append(f"{name} skipped: {e}")
    hooks = breakdown.hooks_of(sims[0].kq)
    machine = {"kind": "machine", "threads": threads, "notes": notes}
    if hooks is not None:
        floors = breakdown.measure_floors(hooks)
        machine.update(floors=floors, copy_bandwidth=floors["copy_bandwidth"], simd=hooks.simd_enabled())
    else:
        floors = None
        machine["copy_bandwidth"] = copy_bandwidth(threads)
        notes.append("no step clock (module built without _testing.step_clock_read): no breakdown")
    bandwidth = machine["copy_bandwidth"]
    machine["load"] = os.getloadavg()[0]
    emit(machine)

    for n in [int(s) for s in args.sizes.split(",")]:
        for wl in args.workloads.split(","):
            records = workloads.build(wl, n, args.seed)
            qv = None
            if wl == "qv":
                perms, angles = workloads.qv_inputs(n, n, np.random.default_rng(args.seed))
                qv = (perms, angles, n)
            reference = None
            steps = None
            for sim in sims:
                row = {"kind": "cell", "workload": wl, "n": n, "threads": threads, "sim": sim.name,
                       "precision": sim.precision, "gates": len(records)}
                prepared = sim.prepare(n, records, qv=qv)
                out = sim.run(prepared)  # warm-up, and the state to check
                state = peers.as_vector(sim, out)
                del out
                ours = isinstance(sim, peers.KqCore)
                if ours and floors is not None:
                    steps = steps or hooks.plan_steps(prepared)
                    row["kind_floors"] = breakdown.kind_floors(steps, n, sim.precision, floors)
                    row["floor"] = sum(row["kind_floors"].values())
                if reference is None:
                    reference = np.array(state, dtype=np.complex128, copy=True)
                    row["fidelity"] = 1.0
                    row["passes"] = plan_passes(prepared)
                    if row["passes"] is not None and "floor" not in row:
                        row["floor"] = row["passes"] * 2 * 16 * 2.0 ** n / bandwidth
                else:
                    row["fidelity"] = peers.fidelity(reference, state)
                del state
                tol = F32_TOL if sim.precision == "f32" else F64_TOL
                if not row["fidelity"] > 1 - tol:
                    row["error"] = f"state differs from kq_core: fidelity {row['fidelity']!r}"
                elif ours and hooks is not None:
                    with breakdown.StepClock(hooks) as clock:
                        row["median"], row["runs"] = timed(sim.run, prepared, args.repeats, args.budget)
                    row["kinds"], row["exec"] = clock.kinds, clock.run
                else:
                    row["median"], row["runs"] = timed(sim.run, prepared, args.repeats, args.budget)
                del prepared
                emit(row)
            del reference


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


# ---------------------------------------------------------------------------------------
# Driver: one worker per thread count, then the table.

def room_for(n):
    """True when the machine has memory for the states a cell holds at once (ours, the
    reference copy, our permutation scratch, a peer's state and its copy: five of 16 x 2^n
    bytes)."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024 >= 5 * 16 * 2 ** n
    except (OSError, ValueError, IndexError):
        pass
    return False


def machine_text():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = f", {kib / 2**20:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    return f"{cpu}, {os.cpu_count()} logical cores{mem}, {platform.system()} {platform.release()}"


def versions():
    out = {}
    for mod in ("_kq_core", "numpy", "qiskit_aer", "qulacs", "qsimcirq"):
        try:
            m = __import__(mod)
            out[mod] = getattr(m, "__version__", "?")
        except ImportError:
            pass
    return out


def fmt_time(t):
    return "-" if t is None else (f"{t * 1e3:.1f}ms" if t < 1 else f"{t:.2f}s")


def build_table(cells):
    """Rows per (workload, n, threads): our time, each peer's, best peer and ratio."""
    sims = []
    for c in cells:
        if c["sim"] not in sims:
            sims.append(c["sim"])
    peer_names = [s for s in sims if not s.startswith("kq_core")]
    keys = []
    for c in cells:
        k = (c["workload"], c["n"], c["threads"])
        if k not in keys:
            keys.append(k)
    by = {(c["workload"], c["n"], c["threads"], c["sim"]): c for c in cells}
    precision = {c["sim"]: c["precision"] for c in cells}
    rows = []
    for wl, n, t in keys:
        ours = by.get((wl, n, t, "kq_core"), {})
        row = {"workload": wl, "n": n, "threads": t, "gates": ours.get("gates"), "passes": ours.get("passes"),
               "floor": ours.get("floor")}
        for s in sims:
            c = by.get((wl, n, t, s), {})
            row[s] = c.get("median")
            if "error" in c:
                row[s] = None
                row[s + "_error"] = c["error"]
        f64_peers = [(row[s], s) for s in peer_names if row.get(s) is not None and precision[s] == "f64"]
        f32_peers = [(row[s], s) for s in peer_names if row.get(s) is not None and precision[s] == "f32"]
        if f64_peers and row.get("kq_core"):
            best, who = min(f64_peers)
            row["best_f64_peer"], row["ratio_f64"] = who, row["kq_core"] / best
        # Single-precision peers are measured against our single-precision lane where the
        # module has one, else against our double-precision run (marked "f64").
        ours32 = row.get("kq_core_f32") or row.get("kq_core")
        if f32_peers and ours32:
            best, who = min(f32_peers)
            lane = "" if row.get("kq_core_f32") else ", ours f64"
            row["best_f32_peer"], row["ratio_f32"] = who + lane, ours32 / best
        rows.append(row)
    return rows, sims, precision


def render(rows, sims, precision, header):
    cols = ["workload", "n", "thr", "gates", "passes"] + [s + (" (f32)" if precision[s] == "f32" else "") for s in sims]
    cols += ["floor", "kq/best f64 peer", "kq/best f32 peer"]
    lines = []
    for r in rows:
        line = [r["workload"], str(r["n"]), str(r["threads"]), str(r["gates"] or "-"), str(r["passes"] or "-")]
        for s in sims:
            line.append("FAIL" if r.get(s + "_error") else fmt_time(r.get(s)))
        line.append(fmt_time(r.get("floor")))
        line.append(f"{r['ratio_f64']:.2f} ({r['best_f64_peer']})" if "ratio_f64" in r else "-")
        line.append(f"{r['ratio_f32']:.2f} ({r['best_f32_peer']})" if "ratio_f32" in r else "-")
        lines.append(line)
    widths = [max(len(c), *(len(l[i]) for l in lines)) if lines else len(c) for i, c in enumerate(cols)]
    out = io.StringIO()
    out.write(header)
    out.write("  ".join(c.rjust(w) for c, w in zip(cols, widths)) + "\n")
    for l in lines:
        out.write("  ".join(x.rjust(w) for x, w in zip(l, widths)) + "\n")
    return out.getvalue()


def main(argv):
    args = parse_args(argv)
    if args.worker:
        worker(args)
        return 0
    if args.breakdown:
        args.peers, args.skip_loaded = "", True
    if args.sizes is None:
        args.sizes = "22" if args.breakdown else "20" if args.quick else "20,24,26" + (",28" if room_for(28) else "")
    if args.threads is None:
        args.threads = ",".join(dict.fromkeys(["1", str(os.cpu_count() or 1)]))
    cells, machines, errors = [], [], []
    for t in [int(x) for x in args.threads.split(",")]:
        # The testing hooks hold the step clock and the floor probes.
        env = dict(os.environ, OMP_NUM_THREADS=str(t), KQ_BIND_TEST_HOOKS="1")
        cmd = [sys.executable, os.path.abspath(__file__), "--worker", "--worker-threads", str(t),
               "--sizes", args.sizes, "--workloads", args.workloads, "--peers", args.peers,
               "--repeats", str(args.repeats), "--budget", str(args.budget), "--seed", str(args.seed)]
        print(f"[bench] {t} thread(s): sizes {args.sizes}", file=sys.stderr, flush=True)
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, text=True)
        for line in proc.stdout:
            obj = json.loads(line)
            if obj["kind"] == "machine":
                machines.append(obj)
                for note in obj["notes"]:
                    print(f"[bench] note: {note}", file=sys.stderr)
            else:
                cells.append(obj)
                status = obj.get("error") or f"{fmt_time(obj.get('median'))} over {obj.get('runs')} run(s)"
                print(f"[bench] {obj['workload']:>9} n={obj['n']} t={t} {obj['sim']:>12}: {status}",
                      file=sys.stderr, flush=True)
                if "error" in obj:
                    errors.append(obj)
        if proc.wait() != 0:
            print(f"[bench] worker for {t} thread(s) failed (exit {proc.returncode})", file=sys.stderr)
            return 1

    rows, sims, precision = build_table(cells)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    vers = ", ".join(f"{k} {v}" for k, v in versions().items())
    load = ", ".join(f"{m['threads']} thr {m['load']:.1f}" for m in machines)
    header = (f"# {stamp}; {machine_text()}\n# {vers}\n# load average at the start: {load}\n"
              + breakdown.render_floors(machines) +
              "# median wall time per run; floor = summed step floors of our double-precision run "
              "(bench/README.md); kq/best = our time / the fastest peer's of that precision "
              "(below 1: we are faster)\n")
    text = render(rows, sims, precision, header)
    if any(c.get("kinds") for c in cells):
        text += "\n" + breakdown.render_breakdown(cells) + "\n" + breakdown.render_targets(cells, rows)
    if not args.skip_loaded:
        import loaded  # noqa: E402
        text += "\n" + loaded.render(loaded.rows(loaded.DEFAULT_SHOTS, 3), loaded.DEFAULT_SHOTS)
    print(text)
    if args.breakdown:
        return 0
    os.makedirs(args.out, exist_ok=True)
    name = "n" + args.sizes.replace(",", "-")
    with open(os.path.join(args.out, f"latest-{name}.txt"), "w") as f:
        f.write(text)
    fields = ["workload", "n", "threads", "gates", "passes", "floor"] + sims + [
        "best_f64_peer", "ratio_f64", "best_f32_peer", "ratio_f32"]
    with open(os.path.join(args.out, f"latest-{name}.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)
    steps = breakdown.step_records(cells)
    if steps:
        with open(os.path.join(args.out, f"latest-{name}-steps.csv"), "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(steps[0]))
            w.writeheader()
            w.writerows(steps)
    if errors:
        print(f"[bench] {len(errors)} simulator run(s) disagreed with kq_core and were not timed", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
