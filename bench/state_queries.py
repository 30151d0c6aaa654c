"""Times State queries of `_kq_core` against Qiskit Aer, Qulacs and qiskit.quantum_info on
the same state. Run by `bash bench/run.sh --state` (or directly, with the peers installed):

    python3 bench/state_queries.py [--sizes 20,24] [--threads 1,8]

Rows (each thread count in its own subprocess; OMP_NUM_THREADS sizes our pool):
  expectation   a 2n-term observable (Z_q Z_q+1 for every q, and X_q for every q) on a random
                state, against Aer `save_expectation_value` and Qulacs
                `Observable.get_expectation_value`; the floor is one read of 16 * 2^n bytes
                per term at the measured copy bandwidth
  sample        10^6 shots at n = 20 against Qulacs `QuantumState.sampling`
  partial_trace keeping 10 of 20 qubits against `qiskit.quantum_info.partial_trace`
Results are checked for equality (within rounding) before anything is timed. The table gives
median wall times and the ratio of ours to the fastest peer.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np

from timing import median_time


def timed(fn, repeats=5):
    """Median over `repeats` calls after one untimed call."""
    return median_time(fn, repeats, warm=True)


def random_state(n, seed=1):
    rng = np.random.default_rng(seed)
    psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
    return psi / np.linalg.norm(psi)


def observable(n):
    """2n terms: Z_q Z_(q+1 mod n) and X_q, coefficients 1/(q+1)."""
    terms = []
    for q in range(n):
        zz = [0] * n
        zz[q] = zz[(q + 1) % n] = 3
        x = [0] * n
        x[q] = 1
        terms += [(zz, 1.0 / (q + 1), 0.0), (x, 0.5 / (q + 1), 0.0)]
    return terms


def copy_bandwidth(nbytes=1 << 28):
    src = np.ones(nbytes // 8)
    dst = np.empty_like(src)
    best = min(timed(lambda: np.copyto(dst, src), 3) for _ in range(2))
    return 2 * nbytes / best


def pauli_label(codes):
    """Qiskit label: qubit 0 rightmost."""
    return "".join("IXYZ"[c] for c in reversed(codes))


def expectation_rows(n, threads):
    import _kq_core
    psi = random_state(n)
    terms = observable(n)
    state = _kq_core.State.from_numpy(psi, n)
    ours = state.expectation(terms)
    rows = {"kq_core": timed(lambda: state.expectation(terms))}
    try:
        from qiskit import QuantumCircuit
        from qiskit.quantum_info import SparsePauliOp
        from qiskit_aer import AerSimulator
        op = SparsePauliOp([pauli_label(c) for c, _, _ in terms], [re for _, re, _ in terms])
        qc = QuantumCircuit(n)
        qc.initialize(psi)
        qc.save_expectation_value(op, list(range(n)))
        sim = AerSimulator(method="statevector", max_parallel_threads=threads)
        run = lambda: sim.run(qc).result().data()["expectation_value"]  # noqa: E731
        assert abs(run() - ours) < 1e-9 * max(1.0, abs(ours))
        rows["aer"] = timed(run)  # includes loading the state into Aer
    except ImportError:
        pass
    try:
        import qulacs
        qs = qulacs.QuantumState(n)
        qs.load(psi)
        obs = qulacs.Observable(n)
        for codes, re, _ in terms:
            obs.add_operator(re, " ".join(f"{'IXYZ'[c]} {q}" for q, c in enumerate(codes) if c))
        assert abs(obs.get_expectation_value(qs) - ours) < 1e-9 * max(1.0, abs(ours))
        rows["qulacs"] = timed(lambda: obs.get_expectation_value(qs))
    except ImportError:
        pass
    floor = len(terms) * 16 * 2 ** n / (copy_bandwidth() / 2)
    return rows, floor


def sample_rows(n, shots):
    import _kq_core
    psi = random_state(n)
    state = _kq_core.State.from_numpy(psi, n)
    ours = state.sample(shots, 7)
    # Checked before timing: n-character keys (qubit 0 last) whose counts add up to the shots
    # and follow |psi|^2 (largest gap between the cumulative distributions).
    assert all(len(key) == n for key in ours) and sum(ours.values()) == shots
    mine = np.zeros(2 ** n)
    for key, c in ours.items():
        mine[int(key, 2)] = c / shots
    exact = np.cumsum(np.abs(psi) ** 2)
    assert np.abs(np.cumsum(mine) - exact).max() < 5e-3
    rows = {"kq_core": timed(lambda: state.sample(shots, 7), 5)}
    try:
        import qulacs
        qs = qulacs.QuantumState(n)
        qs.load(psi)
        drawn = qs.sampling(shots, 7)
        assert len(drawn) == shots
        counts = np.bincount(drawn, minlength=2 ** n) / shots
        # Different generators: the same distribution, not the same draws.
        assert np.abs(np.cumsum(counts) - exact).max() < 5e-3
        rows["qulacs"] = timed(lambda: qs.sampling(shots, 7), 5)
    except ImportError:
        pass
    return rows


def partial_trace_rows(n, keep):
    import _kq_core
    psi = random_state(n)
    state = _kq_core.State.from_numpy(psi, n)
    ours = state.partial_trace(keep).numpy().reshape(2 ** len(keep), -1)
    assert np.array_equal(ours, ours.conj().T)  # Hermitian by construction, not within rounding
    rows = {"kq_core": timed(lambda: state.partial_trace(keep), 7)}
    try:
        from qiskit.quantum_info import Statevector, partial_trace
        sv = Statevector(psi)
        traced = [q for q in range(n) if q not in keep]
        theirs = partial_trace(sv, traced).data
        assert np.abs(theirs - ours).max() < 1e-12
        rows["qiskit"] = timed(lambda: partial_trace(sv, traced), 7)
    except ImportError:
        pass
    return rows


def worker(sizes, threads):
    out = []
    for n in sizes:
        rows, floor = expectation_rows(n, threads)
        out.append({"row": f"expectation n={n}", "times": rows, "floor": floor})
    out.append({"row": "sample 1e6 shots n=20", "times": sample_rows(20, 10 ** 6)})
    out.append({"row": "partial_trace keep 10 of 20", "times": partial_trace_rows(20, list(range(0, 20, 2)))})
    print(json.dumps(out))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="20,24")
    p.add_argument("--threads", default=f"1,{os.cpu_count()}")
    p.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args(argv)
    sizes = [int(s) for s in a.sizes.split(",")]
    if a.worker:
        worker(sizes, int(os.environ["OMP_NUM_THREADS"]))
        return
    print(f"{'row':32} {'threads':>7} {'kq_core':>10} {'peer':>18} {'ratio':>6} {'floor':>9}")
    for t in [int(x) for x in a.threads.split(",")]:
        env = dict(os.environ, OMP_NUM_THREADS=str(t), QULACS_NUM_THREADS=str(t))
        res = subprocess.run([sys.executable, __file__, "--worker", "--sizes", a.sizes], env=env, check=True,
                             capture_output=True, text=True)
        for r in json.loads(res.stdout.strip().splitlines()[-1]):
            times = dict(r["times"])
            ours = times.pop("kq_core")
            peer = min(times.items(), key=lambda kv: kv[1]) if times else ("-", float("nan"))
            floor = f"{r['floor'] * 1e3:8.2f}ms" if "floor" in r else ""
            print(f"{r['row']:32} {t:7d} {ours * 1e3:8.2f}ms {peer[0]:>8} {peer[1] * 1e3:7.2f}ms "
                  f"{ours / peer[1]:6.2f} {floor:>9}")


if __name__ == "__main__":
    main(sys.argv[1:])
