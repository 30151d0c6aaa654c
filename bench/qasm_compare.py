"""Times QuantumDAG.from_qasm2 against qiskit.qasm2.loads (legacy custom instructions) and
reports QuantumDAG.to_qasm3 of the same circuits.

    python3 bench/qasm_compare.py            # generated files of about 1, 5 and 10 MB plus
                                             # the two largest shared files that import
    python3 bench/qasm_compare.py --quick    # the 1 MB file and the shared files

Generated files use only gates that both readers keep as one operation each, so the gate
counts are compared before anything is timed. Times are the median of --repeats runs.
"""
import argparse
import os
import random
import statistics
import sys
import time

from qiskit import qasm2

from _kq_core import QuantumDAG

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = [os.path.join(HERE, *up, "shared", "data", "qasmbench") for up in (("..", ".."), ("..", "..", ".."))]
REAL = ("gcm_h6", "dnn_n16")

ONE_QUBIT = ("h", "x", "y", "z", "s", "t", "sx", "sdg", "tdg")
ROTATIONS = ("rx", "ry", "rz", "u1", "p")
TWO_QUBIT = ("cx", "cz", "swap", "cu1", "cp", "crz")


def generated(megabytes, n=24, seed=7):
    """An OpenQASM 2 text of about `megabytes` MB, fixed by the seed."""
    rng = random.Random(seed)
    lines = ['OPENQASM 2.0;\ninclude "qelib1.inc";\n', f"qreg q[{n}];\n", f"creg c[{n}];\n"]
    size = sum(map(len, lines))
    while size < megabytes * 1_000_000:
        r = rng.random()
        if r < 0.3:
            line = f"{rng.choice(ONE_QUBIT)} q[{rng.randrange(n)}];\n"
        elif r < 0.55:
            angle = rng.choice((f"{rng.uniform(-3.2, 3.2):.15g}", f"pi/{rng.randint(1, 64)}", f"-3*pi/{rng.randint(1, 8)}"))
            line = f"{rng.choice(ROTATIONS)}({angle}) q[{rng.randrange(n)}];\n"
        elif r < 0.6:
            a = [f"{rng.uniform(-3.2, 3.2):.12g}" for _ in range(3)]
            line = f"u3({a[0]},{a[1]},{a[2]}) q[{rng.randrange(n)}];\n"
        else:
            a, b = rng.sample(range(n), 2)
            name = rng.choice(TWO_QUBIT)
            params = f"({rng.uniform(-3.2, 3.2):.12g})" if name in ("cu1", "cp", "crz") else ""
            line = f"{name}{params} q[{a}],q[{b}];\n"
        lines.append(line)
        size += len(line)
    lines.append("measure q -> c;\n")
    return "".join(lines)


def median_time(f, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--repeats", type=int, default=3)
    args = p.parse_args(argv)
    cases = [(f"generated {mb} MB", generated(mb)) for mb in ((1,) if args.quick else (1, 5, 10))]
    data = next((d for d in SHARED if os.path.isdir(d)), None)
    if data:
        cases += [(name, open(os.path.join(data, name + ".qasm")).read()) for name in REAL]
    rows = []
    for label, text in cases:
        ref = qasm2.loads(text, custom_instructions=qasm2.LEGACY_CUSTOM_INSTRUCTIONS)
        dag = QuantumDAG.from_qasm2(text)
        if dag.gate_count() != len(ref.data):
            sys.exit(f"{label}: {dag.gate_count()} operations here, {len(ref.data)} in qiskit")
        ours = median_time(lambda: QuantumDAG.from_qasm2(text), args.repeats)
        theirs = median_time(lambda: qasm2.loads(text, custom_instructions=qasm2.LEGACY_CUSTOM_INSTRUCTIONS),
                             args.repeats)
        export = median_time(dag.to_qasm3, args.repeats)
        rows.append((label, len(text) / 1e6, dag.gate_count(), ours, theirs, ours / theirs, export))
    print("| input | MB | operations | from_qasm2 s | qiskit.qasm2.loads s | ratio | to_qasm3 s |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, mb, ops, ours, theirs, ratio, export in rows:
        print(f"| {label} | {mb:.2f} | {ops} | {ours:.4f} | {theirs:.4f} | {ratio:.2f} | {export:.4f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
