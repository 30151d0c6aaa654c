"""Times QuantumDAG.from_qasm2 against qiskit.qasm2.loads (legacy custom instructions) and
reports QuantumDAG.to_qasm3 of the same circuits.

    python3 bench/qasm_compare.py            # generated files of about 1, 5 and 10 MB plus
                                             # the two largest shared files that import
    python3 bench/qasm_compare.py --quick    # the 1 MB file and the shared files

Generated files (on 12 qubits, so that their states can be checked) use only gates that both
readers keep as one operation each. Before a row is timed, both readings are checked: the same
operation count, and the same state, ours from `simulate_msb()` of our circuit (the reader makes
q[k] our qubit n - 1 - k) and Qiskit Aer's statevector of Qiskit's circuit without its final
measurements (fidelity above 1 - 1e-8). A row that fails is printed as FAIL and not timed.
Times are the median of --repeats runs.
"""
import argparse
import os
import random
import sys
import time

import numpy as np
from qiskit import qasm2

from _kq_core import QuantumDAG
from timing import median_time

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = [os.path.join(HERE, *up, "shared", "data", "qasmbench") for up in (("..", ".."), ("..", "..", ".."))]
REAL = ("gcm_h6", "dnn_n16")

ONE_QUBIT = ("h", "x", "y", "z", "s", "t", "sx", "sdg", "tdg")
ROTATIONS = ("rx", "ry", "rz", "u1", "p")
TWO_QUBIT = ("cx", "cz", "swap", "cu1", "cp", "crz")


def generated(megabytes, n=12, seed=7):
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


def state_problem(dag, ref):
    """None when our circuit and Qiskit's give the same state, else what differs."""
    from qiskit import transpile
    from qiskit_aer import AerSimulator
    body = ref.remove_final_measurements(inplace=False)
    if any(inst.operation.name == "measure" for inst in body.data):
        return "a measurement before the end: no state to compare"
    body.save_statevector()
    sim = AerSimulator(method="statevector", precision="double")
    theirs = np.asarray(sim.run(transpile(body, sim, optimization_level=0), shots=1).result().get_statevector())
    ours = np.asarray(dag.simulate_msb())  # q[k] is our qubit n - 1 - k
    fidelity = float(abs(np.vdot(theirs, ours)) ** 2)
    return None if fidelity > 1 - 1e-8 else f"states differ: fidelity {fidelity:.12f}"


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
    failed = 0
    load = os.getloadavg()
    for label, text in cases:
        ref = qasm2.loads(text, custom_instructions=qasm2.LEGACY_CUSTOM_INSTRUCTIONS)
        dag = QuantumDAG.from_qasm2(text)
        if dag.gate_count() != len(ref.data):
            problem = f"{dag.gate_count()} operations here, {len(ref.data)} in qiskit"
        else:
            problem = state_problem(dag, ref)
        if problem:
            failed += 1
            rows.append((label, len(text) / 1e6, problem))
            print(f"FAIL {label}: {problem}; not timed", file=sys.stderr, flush=True)
            continue
        ours = median_time(lambda: QuantumDAG.from_qasm2(text), args.repeats)
        theirs = median_time(lambda: qasm2.loads(text, custom_instructions=qasm2.LEGACY_CUSTOM_INSTRUCTIONS),
                             args.repeats)
        export = median_time(dag.to_qasm3, args.repeats)
        rows.append((label, len(text) / 1e6, dag.gate_count(), ours, theirs, ours / theirs, export))
    end = os.getloadavg()
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {os.cpu_count()} logical cores; median of "
          f"{args.repeats}; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the start, "
          f"{end[0]:.2f} {end[1]:.2f} {end[2]:.2f} at the end\n")
    print("| input | MB | operations | from_qasm2 s | qiskit.qasm2.loads s | ratio | to_qasm3 s |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for row in rows:
        if len(row) == 3:
            print(f"| {row[0]} | {row[1]:.2f} | FAIL: {row[2]} | - | - | - | - |")
            continue
        label, mb, ops, ours, theirs, ratio, export = row
        print(f"| {label} | {mb:.2f} | {ops} | {ours:.4f} | {theirs:.4f} | {ratio:.2f} | {export:.4f} |")
    if failed:
        print(f"# {failed} input(s) FAILED their check and were not timed", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
