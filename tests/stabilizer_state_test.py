"""QuantumDAG.simulate_to_state(method="stabilizer"): the run check and the gate-record
filter, expectations against the statevector and Stim, seeded sampling, the refusals."""
import random
import re

import numpy as np
import pytest
import stim

from _kq_core import QuantumDAG, StabilizerTableau
from kelquin.utils.exceptions import MethodError

from helpers import internal_failure
from reference import apply, gate_matrix, pauli_string_matrix, zero_state

DAG_NAMES = {"H": "h", "S": "s", "SDG": "sdg", "X": "x", "Y": "y", "Z": "z", "SX": "sx", "SXDG": "sxdg", "CX": "cx",
             "CZ": "cz", "CY": "cy", "SWAP": "swap"}


def clifford_dag(n, depth, seed):
    rng = random.Random(seed)
    dag, records = QuantumDAG(n, n), []
    for _ in range(depth):
        if n >= 2 and rng.random() < 0.5:
            name, qubits = rng.choice(["CX", "CZ", "CY", "SWAP"]), rng.sample(range(n), 2)
        else:
            name, qubits = rng.choice(["H", "S", "SDG", "X", "Y", "Z", "SX", "SXDG"]), [rng.randrange(n)]
        dag.add_gate(DAG_NAMES[name], qubits, [])
        records.append((name, qubits))
    return dag, records


def bell():
    dag = QuantumDAG(2, 2)
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    return dag


def test_expectation_and_variance_match_the_statevector():
    # Real-coefficient expectations on seeded Clifford circuits are the battery's
    # (simulate_to_state_battery_test.py); variance and complex coefficients are checked here.
    rng = np.random.default_rng(4)
    for seed in range(3):
        n = 4
        dag, records = clifford_dag(n, 30, seed)
        state = dag.simulate_to_state(method="stabilizer")
        psi = zero_state(n)
        for name, qubits in records:
            psi = apply(psi, n, qubits, gate_matrix(name))
        terms = [(rng.integers(0, 4, n).tolist(), float(rng.normal()), 0.0) for _ in range(6)]
        h = sum(c * pauli_string_matrix(codes, n) for codes, c, _ in terms)
        want = np.vdot(psi, h @ psi).real
        assert state.variance(terms) == pytest.approx(np.vdot(psi, h @ h @ psi).real - want**2, abs=1e-9)
        # Complex coefficients: the same answers as the statevector back end.
        terms = [(codes, re, float(rng.normal())) for codes, re, _ in terms]
        dense = dag.simulate_to_state()
        assert state.expectation(terms) == pytest.approx(dense.expectation(terms), abs=1e-12)
        assert state.variance(terms) == pytest.approx(dense.variance(terms), abs=1e-9)


def test_expectation_conventions():
    s = QuantumDAG(2, 0).simulate_to_state(method="stabilizer")
    assert s.expectation([]) == 0.0
    assert s.expectation([([3], 2.5, 0.0)]) == 2.5
    assert s.expectation([([1], 2.5, 0.0)]) == 0.0
    assert s.expectation([([3], 0.0, 9.0)]) == 0.0  # coef_im never contributes
    assert s.expectation([([7, 3, 3, 3], 1.0, 0.0)]) == 1.0  # code 7 is I; Z past n is ignored
    for member in ("expectation", "variance"):
        with pytest.raises(MethodError) as info:
            getattr(s, member)([([0, 0, 1], 1.0, 0.0)])
        text = str(info.value)
        assert text.startswith(f"{member}()") and "position 2" in text and "n_qubits=2" in text


def test_large_state_against_stim():
    n = 1024
    dag, records = clifford_dag(n, 3000, 11)
    state = dag.simulate_to_state(method="stabilizer")
    assert state.n_qubits == n and state.shape == (2**n,) and state.method == "stabilizer"
    sim = stim.TableauSimulator()
    sim.set_num_qubits(n)
    c = stim.Circuit()
    for name, qubits in records:
        c.append({"SDG": "S_DAG", "SX": "SQRT_X", "SXDG": "SQRT_X_DAG"}.get(name, name), qubits)
    sim.do_circuit(c)
    rng = random.Random(3)
    for _ in range(10):
        q = rng.sample(range(n), 2)
        codes = [0] * n
        codes[q[0]], codes[q[1]] = 3, 3
        want = sim.peek_observable_expectation(stim.PauliString("".join("Z" if c == 3 else "_" for c in codes)))
        assert state.expectation([(codes, 1.0, 0.0)]) == want


def test_sample_uses_seed_42_and_prints_qubit_0_first():
    dag = QuantumDAG(3, 0)
    dag.add_gate("x", [0], [])
    dag.add_gate("h", [1], [])
    state = dag.simulate_to_state(method="stabilizer")
    t = StabilizerTableau.from_gate_list(3, [("X", [0]), ("H", [1])])
    assert state.sample(300) == t.sample(300, 42) == state.sample(300, 42)
    assert set(state.sample(300, 5)) == {"100", "110"}
    assert state.sample(0) == {}


def test_measurements_resets_and_barriers_are_dropped():
    dag = QuantumDAG(3, 3)
    dag.add_gate("reset", [2], [])
    dag.add_gate("h", [0], [])
    dag.add_gate("CX", [0, 1], [])  # any case names the same gate kind
    dag.add_gate("barrier", [0, 1, 2], [])
    dag.add_measure(0, 0)
    dag.add_measure(1, 1)
    state = dag.simulate_to_state(method="stabilizer", device="gpu")
    assert state.device == "gpu" and set(state.sample(100, 1)) == {"000", "110"}


@pytest.mark.parametrize("build,exc,text", [
    (lambda d: d.add_gate("t", [0], []), ValueError, "Unsupported gate: T"),
    (lambda d: d.add_gate("rz", [0], [0.5]), ValueError, "Unsupported gate: RZ"),
])
def test_unsupported_gates(build, exc, text):
    dag = bell()
    build(dag)
    with pytest.raises(exc) as info:
        dag.simulate_to_state(method="stabilizer")
    assert str(info.value) == text


def test_mid_circuit_measurements_are_refused_by_the_run_check():
    dag = bell()
    dag.add_measure(0, 0)
    dag.add_gate("h", [0], [])
    with pytest.raises(ValueError, match="simulate_dynamic"):
        dag.simulate_to_state(method="stabilizer")
    dag = bell()
    dag.add_gate("reset", [1], [])
    with pytest.raises(ValueError, match="simulate_dynamic"):
        dag.simulate_to_state(method="stabilizer")


def test_size_limit_is_an_internal_failure():
    assert internal_failure(lambda: QuantumDAG(1025, 0).simulate_to_state(method="stabilizer")) == \
        "Tableau supports n ≤ 1024"


REFUSALS = [
    ("grad", lambda s, d: s.grad([([3], 1.0, 0.0)], d, {}), "grad() not supported for stabilizer method"),
    ("qfim", lambda s, d: s.qfim(d, {}), "qfim() not supported for stabilizer method"),
    ("entropy", lambda s, d: s.entropy(), "entropy() not supported for stabilizer method"),
    ("purity", lambda s, d: s.purity(), "purity() not supported for stabilizer method"),
    ("fidelity", lambda s, d: s.fidelity(s), "fidelity() not supported for stabilizer method"),
    ("numpy", lambda s, d: s.numpy(), "to_vec() not supported for stabilizer method (exponential memory)"),
    ("probabilities", lambda s, d: s.probabilities(), "probabilities() not supported for stabilizer method"),
    ("partial_trace", lambda s, d: s.partial_trace([0]), "partial_trace() not supported for stabilizer method"),
    ("mutual_info", lambda s, d: s.mutual_info([0], [1]), "partial_trace() not supported for stabilizer method"),
    ("mutual_info checks first", lambda s, d: s.mutual_info([0], [0]), "mutual_info() wire sets must be disjoint"),
]


@pytest.mark.parametrize("what,call,text", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(what, call, text):
    dag = bell()
    state = dag.simulate_to_state(method="stabilizer")
    with pytest.raises(MethodError, match="^" + re.escape(text) + "$"):
        call(state, dag)
