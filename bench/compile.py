"""Times Compiler.compile against Qiskit on the same random circuits.

    python3 bench/compile.py            # every row
    python3 bench/compile.py --quick    # the 10^4-gate rows only

Rows:
  passes   random circuits of 10^4 and 10^5 gates on 20 qubits, no native gates and no links
           (our cancellation, decomposition, merging and fusion passes) against Qiskit's
           PassManager([InverseCancellation(...), Optimize1qGatesDecomposition(basis=["u"])]).
  compile  a random 10^4-gate circuit on 20 qubits (half two-qubit gates, every kind)
           compiled for ["CX", "RZ", "SX", "X"] at level 1 on the links of grid(4, 5) and of a
           20-qubit line, against qiskit.transpile(basis_gates=["cx", "rz", "sx", "x"],
           coupling_map=..., optimization_level=1, seed_transpiler=...).

Both sides run in a subprocess per thread count (RAYON_NUM_THREADS and OMP_NUM_THREADS = 1, and
all cores); our passes run on the calling thread. Before any row is timed, both outputs are
checked against the input: on a random entangled input state (placed by each side's initial
layout, read back through its final layout; the identity for passes rows) our statevector
simulator runs the input and the output, and the states must have fidelity above 1 - 1e-8. Our
output goes in whole (fused Unitary blocks included, through its JSON form); for compile rows the
output of the timed `compile` must also equal that of the call that reports the layouts. Each
side's output is produced once per thread count and every distinct one is checked (in this
process, on all cores); the timing process first produces its output again and goes on only if
it is the checked one. A row whose check fails is printed as FAIL and not timed. The table gives
both times (best of 3), their ratio and, for compile rows, the ratio of two-qubit gate counts.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import time

import numpy as np

from timing import finish, load_text

N = 20
ONE = ["h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "sxdg", "rx", "ry", "rz", "p", "u"]
TWO = ["cx", "cz", "cy", "swap", "iswap", "ecr", "rzz", "rxx", "ryy", "crx", "crz", "cp", "cu"]
# The passes row keeps to gates both sides' cancellation passes know.
PASS_ONE = ["h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "rx", "ry", "rz"]
PASS_TWO = ["cx", "cz", "swap"]
N_PARAMS = {"rx": 1, "ry": 1, "rz": 1, "p": 1, "u": 3, "rzz": 1, "rxx": 1, "ryy": 1, "crx": 1, "crz": 1,
            "cp": 1, "cu": 3}


def random_gates(n_gates, seed, one, two):
    """Alternating one- and two-qubit gates with repeats and inverse pairs mixed in."""
    rng = np.random.default_rng(seed)
    gates = []
    for i in range(n_gates):
        if gates and rng.random() < 0.15:
            gates.append(gates[-1])  # a repeat: self-inverse kinds cancel
            continue
        if i % 2:
            name = two[rng.integers(len(two))]
            qubits = [int(q) for q in rng.choice(N, 2, replace=False)]
        else:
            name = one[rng.integers(len(one))]
            qubits = [int(rng.integers(N))]
        gates.append((name, qubits, [float(x) for x in rng.uniform(-3, 3, N_PARAMS.get(name, 0))]))
    return gates


def links_of(device):
    from _kq_core import CouplingMap
    cm = CouplingMap.grid(4, 5) if device == "grid(4,5)" else CouplingMap.linear(N)
    return [tuple(e) for e in cm.edges()]


def ours_dag(gates):
    from _kq_core import QuantumDAG
    dag = QuantumDAG(N, 0)
    for name, qubits, params in gates:
        dag.add_gate(name, qubits, params)
    return dag


def qiskit_circuit(records):
    from qiskit import QuantumCircuit
    qc = QuantumCircuit(N)
    for name, qubits, params in records:
        name = name.lower()
        if name == "cnot":
            name = "cx"
        if name == "cu":
            qc.cu(*params, 0.0, *qubits)
        else:
            getattr(qc, name)(*params, *qubits)
    return qc


def image(layout):
    """Basis index image of every x under the layout (bit l of x moves to bit layout[l])."""
    x = np.arange(2 ** len(layout), dtype=np.int64)
    y = np.zeros_like(x)
    for l, p in enumerate(layout):
        y |= ((x >> l) & 1) << p
    return y


def prepared(records, placement):
    """The circuit of `records` after a random entangled input state, prepared with logical
    qubit l on qubit placement[l]: a random U on every qubit, a CZ chain, a random U again."""
    from _kq_core import QuantumDAG
    rng = np.random.default_rng(5)
    dag = QuantumDAG(N, 0)
    for layer in range(2):
        for l in range(N):
            dag.add_gate("u", [placement[l]], [float(x) for x in rng.uniform(-3, 3, 3)])
        if layer == 0:
            for l in range(N - 1):
                dag.add_gate("cz", [placement[l], placement[l + 1]], [])
    for name, qubits, params in records:
        dag.add_gate(name, list(qubits), list(params))
    return dag


def prepared_dag(dag, placement):
    """`prepared` for a circuit of ours given whole: the preparation's instructions put in
    front of the circuit's through their JSON form, which keeps Unitary matrices."""
    from _kq_core import QuantumDAG
    front = json.loads(prepared([], placement).to_json())
    body = json.loads(dag.to_json())
    body["instructions"] = front["instructions"] + body["instructions"]
    return QuantumDAG.from_json(json.dumps(body))


def verdict(fidelity):
    return None if fidelity > 1 - 1e-8 else f"output state differs from the input's: fidelity {fidelity:.12f}"


def ours_setup(kind, arg, seed):
    """Input gates and a function producing (output circuit, initial layout, final layout)."""
    import _kq_core
    from _kq_core import Compiler
    if kind == "passes":
        gates = random_gates(arg, seed, PASS_ONE, PASS_TWO)
        compiler = Compiler("bench", [], N, [])
    else:
        gates = random_gates(10_000, seed, ONE, TWO)
        compiler = Compiler("bench", ["CX", "RZ", "SX", "X"], N, links_of(arg), 1)
    dag = ours_dag(gates)

    def produce():
        if kind == "passes":
            return compiler.compile(dag), list(range(N)), list(range(N))
        out, initial, final, _ = _kq_core._testing.compile_with_routing(compiler, dag)
        return out, list(initial), list(final)

    return gates, produce, lambda: compiler.compile(dag)


def ours_output(kind, arg, seed):
    """Our output in checkable form: the circuit's JSON (Unitary matrices included) and layouts."""
    _, produce, run = ours_setup(kind, arg, seed)
    out, initial, final = produce()
    text = out.to_json()
    if run().to_json() != text:
        return {"error": "compile() and the call that reports the layouts give different circuits"}
    two = sum(1 for _, q, _ in out.to_gate_records() if len(q) == 2)
    return {"circuit": text, "initial": initial, "final": final, "two_qubit": two}


def qiskit_setup(kind, arg, seed):
    from qiskit import transpile
    from qiskit.transpiler import CouplingMap as QCouplingMap, PassManager
    from qiskit.transpiler.passes import InverseCancellation, Optimize1qGatesDecomposition
    from qiskit.circuit.library import (CXGate, CZGate, HGate, SdgGate, SGate, SwapGate, TdgGate, TGate, XGate,
                                        YGate, ZGate)
    if kind == "passes":
        gates = random_gates(arg, seed, PASS_ONE, PASS_TWO)
        qc = qiskit_circuit(gates)
        pm = PassManager([InverseCancellation([CXGate(), CZGate(), HGate(), XGate(), YGate(), ZGate(), SwapGate(),
                                               (SGate(), SdgGate()), (TGate(), TdgGate())]),
                          Optimize1qGatesDecomposition(basis=["u"])])
        run = lambda: pm.run(qc)  # noqa: E731
    else:
        gates = random_gates(10_000, seed, ONE, TWO)
        qc = qiskit_circuit(gates)
        links = links_of(arg)
        cm = QCouplingMap([list(e) for e in links] + [[b, a] for a, b in links])
        run = lambda: transpile(qc, basis_gates=["cx", "rz", "sx", "x"], coupling_map=cm,  # noqa: E731
                                optimization_level=1, seed_transpiler=seed)
    return gates, run


def qiskit_output(kind, arg, seed):
    _, run = qiskit_setup(kind, arg, seed)
    out = run()
    index = {q: i for i, q in enumerate(out.qubits)}
    records = [(inst.operation.name, [index[q] for q in inst.qubits], [float(p) for p in inst.operation.params])
               for inst in out.data]
    if kind == "passes":
        initial = final = list(range(N))
    else:
        initial = [int(x) for x in out.layout.initial_index_layout(filter_ancillas=True)]
        final = [int(x) for x in out.layout.final_index_layout(filter_ancillas=True)]
    two = sum(1 for _, q, _ in records if len(q) == 2)
    return {"circuit": records, "initial": initial, "final": final, "two_qubit": two}


def digest(output):
    return hashlib.sha256(json.dumps([output["circuit"], output["initial"], output["final"]]).encode()).hexdigest()


def output(side, kind, arg, seed):
    """Runs in a worker: the side's output for the row, with its digest."""
    out = (ours_output if side == "ours" else qiskit_output)(kind, arg, seed)
    if "error" not in out:
        out["digest"] = digest(out)
    return out


def timing(side, kind, arg, seed, checked):
    """Runs in a worker: best of 3 of the side's call, after making sure that this process
    produces the output that was checked (digest `checked`)."""
    if digest((ours_output if side == "ours" else qiskit_output)(kind, arg, seed)) != checked:
        return {"error": "this run's output is not the one that was checked"}
    run = ours_setup(kind, arg, seed)[2] if side == "ours" else qiskit_setup(kind, arg, seed)[1]
    times = []
    for _ in range(3):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return {"time": min(times)}


def check_output(kind, arg, seed, out, want):
    """None when the output matches the input state `want`, else what is wrong."""
    from _kq_core import QuantumDAG
    circuit = out["circuit"]
    if isinstance(circuit, str):
        circuit = QuantumDAG.from_json(circuit)
    run = prepared(circuit, out["initial"]) if isinstance(circuit, list) else prepared_dag(circuit, out["initial"])
    got = np.asarray(run.simulate())
    expected = np.zeros_like(want)
    expected[image(out["final"])] = want
    return verdict(float(abs(np.vdot(expected, got)) ** 2))


def in_subprocess(call, threads):
    env = dict(os.environ)
    if threads == 1:
        env["RAYON_NUM_THREADS"] = "1"
        env["OMP_NUM_THREADS"] = "1"
    else:
        env.pop("RAYON_NUM_THREADS", None)
        env.pop("OMP_NUM_THREADS", None)
    env["KQ_BIND_TEST_HOOKS"] = "1"
    code = f"import json, sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); " \
           f"import compile as c; print(json.dumps(c.{call}))"
    out = subprocess.run([sys.executable, "-c", code], env=env, check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def row_outputs(kind, arg, seed, thread_counts):
    """Every side's output per thread count, each distinct one checked: {side: {threads:
    output}}, where a failed output holds "error"."""
    gates = random_gates(arg if kind == "passes" else 10_000, seed, *((PASS_ONE, PASS_TWO) if kind == "passes"
                                                                      else (ONE, TWO)))
    want = np.asarray(prepared(gates, list(range(N))).simulate())
    verdicts = {}
    outs = {}
    for side in ("ours", "qiskit"):
        outs[side] = {}
        for threads in thread_counts:
            out = in_subprocess(f"output({side!r}, {kind!r}, {arg!r}, {seed})", threads)
            if "error" not in out:
                if out["digest"] not in verdicts:
                    verdicts[out["digest"]] = check_output(kind, arg, seed, out, want)
                if verdicts[out["digest"]]:
                    out["error"] = verdicts[out["digest"]]
            outs[side][threads] = out
    return outs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    rows = [("passes", 10_000)] + ([] if args.quick else [("passes", 100_000)])
    rows += [("compile", "grid(4,5)"), ("compile", "line(20)")]
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {os.cpu_count()} logical cores; "
          f"load average {load_text()}")
    failed = 0
    print(f"{'row':>8} {'input':>10} {'thr':>4} {'kq_core':>9} {'qiskit':>9} {'kq/qiskit':>10} {'2q kq/qiskit':>13}")
    thread_counts = (1, os.cpu_count())
    for kind, arg in rows:
        outs = row_outputs(kind, arg, 7, thread_counts)
        for threads in thread_counts:
            ours, theirs = outs["ours"][threads], outs["qiskit"][threads]
            if "error" not in ours:
                ours.update(in_subprocess(f"timing('ours', {kind!r}, {arg!r}, 7, {ours['digest']!r})", threads))
            if "error" not in theirs:
                theirs.update(in_subprocess(f"timing('qiskit', {kind!r}, {arg!r}, 7, {theirs['digest']!r})", threads))
            bad = [f"{who}: {r['error']}" for who, r in (("kq_core", ours), ("qiskit", theirs)) if "error" in r]
            if bad:
                failed += 1
                print(f"{kind:>8} {str(arg):>10} {threads:>4} FAIL, not timed: {'; '.join(bad)}", flush=True)
                continue
            two = f"{ours['two_qubit'] / theirs['two_qubit']:.2f}" if kind == "compile" else "-"
            print(f"{kind:>8} {str(arg):>10} {threads:>4} {ours['time'] * 1e3:>7.1f}ms {theirs['time'] * 1e3:>7.1f}ms "
                  f"{ours['time'] / theirs['time']:>10.2f} {two:>13}", flush=True)
    return finish(failed)


if __name__ == "__main__":
    sys.exit(main())
