"""Where our runs spend their time, step kind by step kind, against the floors of the
machine; used by bench/compare.py (the model is written down in bench/README.md).

Everything native is reached through `_kq_core._testing` (the module must be imported with
KQ_BIND_TEST_HOOKS=1): the executors' step clock, the plan's step list, and the two floor
probes (copy bandwidth, complex multiply-add throughput in the engines' rounding forms).
"""
import os

KINDS = ("gate", "diag1", "diag2", "phase", "fused", "perm")
AMP_BYTES = {"f64": 16, "f32": 8}
# Complex products of the phase walk's compensated rotation, per amplitude.
PHASE_WALK_MADDS = 2
# The per-kind sums of the clock should cover this share of the run's wall time.
CLOCK_COVER = 0.95
FLOOR_FACTOR = 1.5  # every step kind within 1.5x of its floor
F32_RATIO = 0.6  # simulate_f32 at most 0.6x the time of simulate
PEER_RATIO = 1.0  # at most the time of the fastest of Aer and Qulacs ...
PEER_WORKLOADS = ("qft", "brickwork", "ghz", "qaoa")  # ... on these workloads
SPEEDUP_SHARE = 0.7  # all-core speed-up at least 0.7 x min(cores, t1 / all-core floor)


def hooks_of(kq):
    """The module's testing hooks when they hold the step clock, else None."""
    hooks = getattr(kq, "_testing", None)
    return hooks if hooks is not None and hasattr(hooks, "step_clock_read") else None


# ---------------------------------------------------------------------------------------
# Floors of the machine.

def last_level_cache_bytes():
    """Size of the largest cache of CPU 0 (from sysfs), 32 MiB when it cannot be read."""
    best = 0
    root = "/sys/devices/system/cpu/cpu0/cache"
    try:
        for entry in os.listdir(root):
            try:
                with open(os.path.join(root, entry, "size")) as f:
                    text = f.read().strip()
            except OSError:
                continue
            scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:], 1)
            digits = text[:-1] if text[-1:] in "KMG" else text
            if digits.isdigit():
                best = max(best, int(digits) * scale)
    except OSError:
        pass
    return best or 32 << 20


def available_bytes():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return 0


def copy_bytes():
    """Size of the copy probe's buffer: four times the last-level cache, so that the copy
    streams from memory, but at most a quarter of the available memory (two buffers)."""
    want = 4 * last_level_cache_bytes()
    room = available_bytes() // 4
    return max(64 << 20, min(want, room)) if room else want


def measure_floors(hooks, repeats=5):
    """Copy bandwidth (bytes/s) and multiply-add throughput per precision (complex
    multiply-adds/s) on the pool's workers (OMP_NUM_THREADS of this process)."""
    nbytes = copy_bytes()
    return {"copy_bandwidth": hooks.copy_bandwidth(nbytes, repeats), "copy_bytes": nbytes,
            "madd": {p: hooks.madd_throughput(p, repeats) for p in AMP_BYTES}}


# ---------------------------------------------------------------------------------------
# The cost model of a step.

def step_madds(kind, qubits, how, stages):
    """Complex multiply-adds per amplitude of one step."""
    if kind == "gate":
        return {"perm": 0, "diag": 1}.get(how, 2 ** qubits)
    if kind in ("diag1", "diag2"):
        return 1
    if kind == "phase":
        return 1 + PHASE_WALK_MADDS
    if kind == "fused":
        return 2 * qubits + stages
    return 0  # perm


def kind_floors(steps, n, precision, floors):
    """Floor in seconds per step kind of a plan's steps (from plan_steps): per step the
    larger of its memory floor (the state read and written once over the copy bandwidth)
    and its compute floor (its multiply-adds over the measured throughput)."""
    amps = 2.0 ** n
    memory = 2 * AMP_BYTES[precision] * amps / floors["copy_bandwidth"]
    rate = floors["madd"][precision]
    out = {}
    for kind, qubits, how, stages in steps:
        compute = step_madds(kind, qubits, how, stages) * amps / rate
        out[kind] = out.get(kind, 0.0) + max(memory, compute)
    return out


# ---------------------------------------------------------------------------------------
# The step clock around timed runs.

class StepClock:
    """Switches the clock on for the runs inside `with`, then holds the per-run means:
    `kinds` {kind: (seconds, steps)} and `run` (seconds of execute_plan)."""

    def __init__(self, hooks):
        self.hooks, self.kinds, self.run = hooks, {}, None

    def __enter__(self):
        self.hooks.step_clock(False)
        self.hooks.step_clock_clear()
        self.hooks.step_clock(True)
        return self

    def __exit__(self, *exc):
        self.hooks.step_clock(False)
        kinds, run_ns, runs = self.hooks.step_clock_read()
        self.hooks.step_clock_clear()
        if runs:
            self.kinds = {k: (ns * 1e-9 / runs, steps // runs) for k, ns, steps in kinds if steps}
            self.run = run_ns * 1e-9 / runs
        return False


# ---------------------------------------------------------------------------------------
# Tables.

def fmt_time(t):
    return "-" if t is None else (f"{t * 1e3:.1f}ms" if t < 1 else f"{t:.2f}s")


def verdict(ok):
    return "PASS" if ok else "MISS"


def table(cols, lines):
    widths = [max(len(c), *(len(l[i]) for l in lines)) if lines else len(c) for i, c in enumerate(cols)]
    out = ["  ".join(c.rjust(w) for c, w in zip(cols, widths))]
    out += ["  ".join(x.rjust(w) for x, w in zip(l, widths)) for l in lines]
    return "\n".join(out) + "\n"


def our_cells(cells):
    """Our cells that carry a step-clock reading, keyed by (workload, n, threads, precision)."""
    return {(c["workload"], c["n"], c["threads"], c["precision"]): c for c in cells
            if c["sim"].startswith("kq_core") and c.get("kinds")}


def render_floors(machines):
    """One line per thread count: copy bandwidth and multiply-add throughput."""
    lines = []
    for m in machines:
        f = m.get("floors")
        if not f:
            lines.append(f"# {m['threads']} thr: copy {m['copy_bandwidth'] / 1e9:.1f} GB/s (numpy)")
            continue
        madd = ", ".join(f"{p} {v / 1e9:.2f} G" for p, v in f["madd"].items())
        lines.append(f"# {m['threads']} thr: copy {f['copy_bandwidth'] / 1e9:.1f} GB/s "
                     f"({f['copy_bytes'] >> 20} MiB buffers); complex multiply-adds/s {madd} "
                     f"({'AVX2' if m.get('simd') else 'portable'})")
    return "\n".join(lines) + "\n"


def render_breakdown(cells):
    """Per (workload, n, threads, precision): median time, the clock's cover of the run, the
    run's floor, the dominant kind, and per kind its share of the run and time over floor."""
    cols = ["workload", "n", "thr", "prec", "time", "clock", "floor", "x floor", "dominant"] + list(KINDS)
    lines = []
    for (wl, n, t, prec), c in our_cells(cells).items():
        kinds, floors, run = c["kinds"], c.get("kind_floors", {}), c.get("exec")
        total = sum(s for s, _ in kinds.values())
        floor = sum(floors.values()) if floors else None
        dominant = max(kinds, key=lambda k: kinds[k][0])
        cover = f"{total / run:.0%} {verdict(total >= CLOCK_COVER * run)}" if run else "-"
        line = [wl, str(n), str(t), prec, fmt_time(c.get("median")), cover, fmt_time(floor),
                f"{total / floor:.2f}" if floor else "-", dominant]
        for k in KINDS:
            if k not in kinds:
                line.append("-")
                continue
            share = kinds[k][0] / total if total else 0.0
            ratio = kinds[k][0] / floors[k] if floors.get(k) else None
            line.append(f"{share:.0%} {ratio:.2f}x" if ratio is not None else f"{share:.0%}")
        lines.append(line)
    head = ("# per step kind: share of the run's step time, then step time over its floor; "
            "clock = summed step times over execute_plan's wall time (should reach "
            f"{CLOCK_COVER:.0%}); floor = summed step floors\n")
    return head + table(cols, lines)


def render_targets(cells, rows):
    """The issue's targets per (workload, n, threads): f32/f64 time ratio, ratio to the
    fastest of Aer and Qulacs, every kind within 1.5x of its floor, all-core speed-up."""
    ours = our_cells(cells)
    by_row = {(r["workload"], r["n"], r["threads"]): r for r in rows}
    max_threads = {}
    for (wl, n, t, _p) in ours:
        max_threads[(wl, n)] = max(max_threads.get((wl, n), 1), t)
    cols = ["workload", "n", "thr", "f32/f64", "vs Aer/Qulacs", "f64 kinds<=1.5x", "f32 kinds<=1.5x",
            "speed-up f64", "speed-up f32"]
    lines = []
    for (wl, n, t), r in by_row.items():
        line = [wl, str(n), str(t)]
        t64, t32 = r.get("kq_core"), r.get("kq_core_f32")
        line.append(f"{t32 / t64:.2f} {verdict(t32 / t64 <= F32_RATIO)}" if t64 and t32 else "-")
        peers = [r[s] for s in ("aer", "qulacs") if r.get(s)]
        if t64 and peers:
            ratio = t64 / min(peers)
            line.append(f"{ratio:.2f} {verdict(ratio <= PEER_RATIO)}" if wl in PEER_WORKLOADS else f"{ratio:.2f} (plan)")
        else:
            line.append("-")
        for prec in ("f64", "f32"):
            c = ours.get((wl, n, t, prec))
            floors = c.get("kind_floors") if c else None
            if not floors:
                line.append("-")
                continue
            worst = max(c["kinds"], key=lambda k: c["kinds"][k][0] / floors[k] if floors.get(k) else 0.0)
            ratio = c["kinds"][worst][0] / floors[worst] if floors.get(worst) else 0.0
            line.append(f"{verdict(ratio <= FLOOR_FACTOR)} ({worst} {ratio:.2f}x)")
        for prec in ("f64", "f32"):
            one, many = ours.get((wl, n, 1, prec)), ours.get((wl, n, t, prec))
            if t == 1 or t != max_threads.get((wl, n)) or not one or not many or not many.get("kind_floors") \
                    or not one.get("median") or not many.get("median"):
                line.append("-")
                continue
            speedup = one["median"] / many["median"]
            target = SPEEDUP_SHARE * min(t, one["median"] / sum(many["kind_floors"].values()))
            line.append(f"{speedup:.1f}x/{target:.1f}x {verdict(speedup >= target)}")
        lines.append(line)
    head = (f"# targets: f32/f64 <= {F32_RATIO}; ours/fastest of Aer and Qulacs <= {PEER_RATIO} on "
            f"{', '.join(PEER_WORKLOADS)} (qv: reported, the gap is the plan's); every step kind within "
            f"{FLOOR_FACTOR}x of its floor (worst kind shown); all-core speed-up / its target "
            f"{SPEEDUP_SHARE} x min(cores, one-thread time / all-core floor)\n")
    return head + table(cols, lines)


def step_records(cells):
    """One CSV record per our cell and step kind: time and steps per run, and the floor."""
    out = []
    for (wl, n, t, prec), c in our_cells(cells).items():
        for k, (seconds, steps) in c["kinds"].items():
            out.append({"workload": wl, "n": n, "threads": t, "precision": prec, "median": c.get("median"),
                        "exec": c.get("exec"), "kind": k, "steps": steps, "seconds": seconds,
                        "floor": c.get("kind_floors", {}).get(k)})
    return out
