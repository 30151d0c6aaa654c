"""Times QuantumDAG.to_json / QuantumDAG.from_json against Qiskit's QPY and Python's json.

    python3 bench/json_io.py                 # 10^4, 10^5 and 10^6 operations
    python3 bench/json_io.py --sizes 10000   # one size

For each size one random circuit (20 qubits: H, X, CX, Rx, Rz, U, measurements) is built
both as a QuantumDAG and as a Qiskit QuantumCircuit. Before timing, each reloaded circuit is
checked equal to its source: ours by its text and its gate records, Qiskit's by its
instruction list. Rows: median of --repeats wall times, with the one-minute load average at the
end of the row; ratios are ours / peer, below 1.0 means ours is faster. to_json is compared
with qpy.dump and with json.dumps(indent=2) of the same records; from_json (parse and
build) with qpy.load and with json.loads of our text (parse only). Time one thread with
OMP_NUM_THREADS=1.
"""
import argparse
import io
import json
import os
import random

from _kq_core import QuantumDAG
from timing import median_time


def build(n_ops, seed, n=20):
    from qiskit import QuantumCircuit

    rng = random.Random(seed)
    dag, qc = QuantumDAG(n, n), QuantumCircuit(n, n)
    for _ in range(n_ops):
        kind, q = rng.randrange(7), rng.randrange(n)
        a, b, c = (rng.uniform(-3.1, 3.1) for _ in range(3))
        if kind == 0:
            dag.add_gate("h", [q], []), qc.h(q)
        elif kind == 1:
            dag.add_gate("x", [q], []), qc.x(q)
        elif kind == 2:
            r = (q + 1 + rng.randrange(n - 1)) % n
            dag.add_gate("cx", [q, r], []), qc.cx(q, r)
        elif kind == 3:
            dag.add_gate("rx", [q], [a]), qc.rx(a, q)
        elif kind == 4:
            dag.add_gate("rz", [q], [a]), qc.rz(a, q)
        elif kind == 5:
            dag.add_gate("u", [q], [a, b, c]), qc.u(a, b, c, q)
        else:
            dag.add_measure(q, q), qc.measure(q, q)
    return dag, qc


def main():
    from qiskit import qpy

    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="10000,100000,1000000")
    p.add_argument("--repeats", type=int, default=5)
    args = p.parse_args()
    print(f"{'ops':>9} {'to_json':>9} {'qpy.dump':>9} {'dumps':>9} {'r_qpy':>6} {'r_json':>6} | "
          f"{'from_json':>9} {'qpy.load':>9} {'loads':>9} {'r_qpy':>6} {'r_json':>6} {'load':>5}")
    for n_ops in (int(s) for s in args.sizes.split(",")):
        dag, qc = build(n_ops, seed=n_ops)
        text = dag.to_json()
        back = QuantumDAG.from_json(text)
        assert back.gate_count() == dag.gate_count() == n_ops and back.to_json() == text
        assert back.to_gate_records() == dag.to_gate_records()
        records = json.loads(text)
        assert len(records["instructions"]) == n_ops
        buf = io.BytesIO()
        qpy.dump(qc, buf)
        blob = buf.getvalue()
        loaded = qpy.load(io.BytesIO(blob))[0]
        assert len(loaded.data) == n_ops and loaded.num_qubits == qc.num_qubits and loaded.data == qc.data
        del back, loaded

        t_write = median_time(dag.to_json, args.repeats)
        t_qpy_dump = median_time(lambda: qpy.dump(qc, io.BytesIO()), args.repeats)
        t_dumps = median_time(lambda: json.dumps(records, indent=2), args.repeats)
        t_read = median_time(lambda: QuantumDAG.from_json(text), args.repeats)
        t_qpy_load = median_time(lambda: qpy.load(io.BytesIO(blob)), args.repeats)
        t_loads = median_time(lambda: json.loads(text), args.repeats)
        print(f"{n_ops:>9} {t_write:>9.4f} {t_qpy_dump:>9.4f} {t_dumps:>9.4f} {t_write / t_qpy_dump:>6.2f} "
              f"{t_write / t_dumps:>6.2f} | {t_read:>9.4f} {t_qpy_load:>9.4f} {t_loads:>9.4f} "
              f"{t_read / t_qpy_load:>6.2f} {t_read / t_loads:>6.2f} {os.getloadavg()[0]:>5.1f}", flush=True)


if __name__ == "__main__":
    main()
