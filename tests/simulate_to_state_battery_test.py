"""Every method of QuantumDAG.simulate_to_state on the same seeded circuits: probabilities,
Pauli expectations and the outcomes a seeded sample may show, against the dense references of
tests/reference/. One table of circuits, one table of methods; the single-precision engine
(KQ_F32, decided once per process) answers in a fresh interpreter."""
import json
import math

import numpy as np
import pytest

from helpers import dag_of, run_fresh
from reference import GATES, run_gates
from reference import states as ref

CLIFFORD = ["h", "s", "sdg", "x", "y", "z", "sx", "sxdg", "id", "cx", "cz", "cy", "swap"]
# Every kind on one or two qubits: the gates all four methods run.
ANY = [name for name, (arity, _, _) in GATES.items() if arity <= 2]

# name, qubits, gate count, seed, kinds
CIRCUITS = [
    ("one qubit", 1, 12, 1, ANY),
    ("general n=3", 3, 40, 2, ANY),
    ("general n=5", 5, 70, 3, ANY),
    ("general n=7", 7, 90, 4, ANY),
    ("clifford n=2", 2, 20, 5, CLIFFORD),
    ("clifford n=4", 4, 50, 6, CLIFFORD),
    ("clifford n=6", 6, 80, 7, CLIFFORD),
]


def records_of(n, count, seed, kinds):
    rng = np.random.default_rng(seed)
    names = [k for k in kinds if GATES[k][0] <= n]
    out = []
    for _ in range(count):
        name = names[int(rng.integers(len(names)))]
        arity, n_params, _ = GATES[name]
        qubits = [int(q) for q in rng.choice(n, size=arity, replace=False)]
        out.append((name, qubits, [float(x) for x in rng.uniform(-math.pi, math.pi, size=n_params)]))
    return out


def observable(n, seed):
    rng = np.random.default_rng(1000 + seed)
    return [([int(c) for c in rng.integers(0, 4, size=n)], float(rng.normal()), 0.0) for _ in range(6)]


def msb_first(k, n):
    return format(k, f"0{n}b")


def qubit0_first(k, n):
    return msb_first(k, n)[::-1]


# method, simulate_to_state arguments by qubit count, probabilities of a State (None: the
# method gives none), sample key of basis index k, tolerance, Clifford circuits only
METHODS = [
    ("statevector", lambda n: {}, lambda s: s.probabilities(), msb_first, 1e-10, False),
    ("density_matrix", lambda n: {"method": "density_matrix"}, lambda s: s.probabilities(), msb_first, 1e-10, False),
    ("mps", lambda n: {"method": "mps", "bond_dim": 2 ** (n // 2)}, lambda s: np.abs(s.numpy()) ** 2, msb_first,
     1e-10, False),
    ("stabilizer", lambda n: {"method": "stabilizer"}, None, qubit0_first, 1e-12, True),
]

CASES = [pytest.param(c, m, id=f"{m[0]}-{c[0]}") for m in METHODS for c in CIRCUITS
         if not m[5] or c[4] is CLIFFORD]


@pytest.mark.parametrize("circuit,method", CASES)
def test_method_agrees_with_the_dense_reference(circuit, method):
    _, n, count, seed, kinds = circuit
    name, kwargs, probabilities, key, tol, _ = method
    records = records_of(n, count, seed, kinds)
    psi = run_gates(records, n)
    state = dag_of(records, n).simulate_to_state(**kwargs(n))
    assert (state.method, state.n_qubits) == (name, n)
    want = np.abs(psi) ** 2
    if probabilities is not None:
        np.testing.assert_allclose(probabilities(state), want, atol=tol, rtol=0)
    terms = observable(n, seed)
    assert state.expectation(terms) == pytest.approx(ref.expectation(psi, terms, n), abs=tol)
    support = {key(k, n) for k in range(2 ** n) if want[k] > 1e-9}
    shots = state.sample(200, seed)
    assert sum(shots.values()) == 200 and set(shots) <= support


F32_CHILD = """
    import json, os
    os.environ["KQ_F32"] = "1"
    import numpy as np
    from _kq_core import QuantumDAG
    out = []
    for n, records, terms in json.loads({cases!r}):
        dag = QuantumDAG(n, 0)
        for name, qubits, params in records:
            dag.add_gate(name, qubits, params)
        state = dag.simulate_to_state()
        out.append([state.probabilities().tolist(), state.expectation([tuple(t) for t in terms])])
    print(json.dumps(out))
"""


def test_single_precision_engine_agrees_with_the_dense_reference():
    cases = [(n, records_of(n, count, seed, kinds), observable(n, seed)) for _, n, count, seed, kinds in CIRCUITS]
    got = json.loads(run_fresh(F32_CHILD.format(cases=json.dumps(cases))))
    for (n, records, terms), (probabilities, expectation) in zip(cases, got, strict=True):
        psi = run_gates(records, n)
        np.testing.assert_allclose(probabilities, np.abs(psi) ** 2, atol=2e-5, rtol=0)
        assert expectation == pytest.approx(ref.expectation(psi, terms, n), abs=2e-5)
