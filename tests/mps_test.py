"""The matrix-product-state engine from Python: random circuits against the dense NumPy
reference (no truncation) and against a reference MPS written from the truncation rules
(small caps), both drivers and worker counts, sampling statistics and seeds, the
MPSState class, the refusals, the legacy QR mode and the SVD report."""
import math
import os
import re

import numpy as np
import pytest

from _kq_core import MPSState, QuantumDAG
from helpers import dag_of, internal_failure, run_fresh
from reference import GATES, gate_matrix, pauli_expectation, pauli_string_matrix, run_gates
from reference.mps import ReferenceMPS, contract, layers_of

TWO_QUBIT = [g for g, (arity, _, _) in GATES.items() if arity == 2]


# Kinds with continuous parameters (and a few fixed two-qubit ones): no exactly equal
# singular values at a cut, whose choice a cap would leave to the SVD routine.
GENERIC = ["u", "rx", "ry", "rzz", "rxx", "ryy", "crx", "cu", "cx", "cz", "iswap", "ecr", "swap"]


def random_records(n, n_gates, seed, *, distant=True, three=True, names=None):
    """(name, qubits, params) records over every kind (or `names`); neighbour-only unless `distant`."""
    rng = np.random.default_rng(seed)
    names = names or [g for g, (arity, _, _) in GATES.items() if arity <= 2 or (three and n >= 3)]
    out = []
    for _ in range(n_gates):
        name = names[int(rng.integers(len(names)))]
        arity, n_params, _ = GATES[name]
        if distant or arity != 2:
            qubits = [int(q) for q in rng.choice(n, size=arity, replace=False)]
        else:
            a = int(rng.integers(n - 1))
            qubits = [a, a + 1] if rng.random() < 0.5 else [a + 1, a]
        out.append((name, qubits, [float(x) for x in rng.uniform(-math.pi, math.pi, size=n_params)]))
    return out


def amplitudes(state):
    return contract(state.tensors(), state.perm())


def random_codes(n, rng, length=None):
    return [int(c) for c in rng.integers(0, 4, size=n if length is None else length)]


# ---------------------------------------------------------------------------------------
# Exact evolution against the dense reference

@pytest.mark.parametrize("n,seed", [(4, 1), (6, 2), (8, 3), (10, 4)])
def test_uncapped_evolution_matches_the_dense_reference(n, seed):
    records = random_records(n, 12 * n, seed)
    dag = dag_of(records, n)
    expected = run_gates(records, n)
    state = dag.evolve_mps(2 ** (n // 2))
    np.testing.assert_allclose(amplitudes(state), expected, atol=1e-10, rtol=0)
    np.testing.assert_allclose(dag.simulate(), expected, atol=1e-10, rtol=0)
    assert state.discarded_weight() < 1e-12  # rounding only

    rng = np.random.default_rng(seed)
    strings = [random_codes(n, rng) for _ in range(6)] + [random_codes(n, rng, 2), []]
    exact = [pauli_expectation(expected, c, n) for c in strings]
    for got in (dag.simulate_mps_pauli_expval_batch(2 ** (n // 2), strings), state.pauli_expval_batch(strings)):
        np.testing.assert_allclose([re for re, _ in got], exact, atol=1e-10)
        np.testing.assert_allclose([im for _, im in got], 0, atol=1e-10)
    assert dag.simulate_mps_pauli_expval(2 ** (n // 2), strings[0])[0] == pytest.approx(exact[0], abs=1e-10)
    assert dag.mps_norm_sq(2 ** (n // 2)) == pytest.approx(1.0, abs=1e-10)


def test_every_kind_alone_in_both_qubit_orders_and_at_a_distance():
    n = 4
    rng = np.random.default_rng(11)
    for name, (arity, n_params, _) in GATES.items():
        for qubits in ([0, 1, 2][:arity], [2, 1, 0][:arity], [3, 0, 1][:arity]):
            params = [float(x) for x in rng.uniform(-3, 3, size=n_params)]
            prep = [("u", [q], [float(x) for x in rng.uniform(-3, 3, size=3)]) for q in range(n)]
            records = prep + [(name, qubits, params)]
            got = amplitudes(dag_of(records, n).evolve_mps(4))
            np.testing.assert_allclose(got, run_gates(records, n), atol=1e-12, err_msg=f"{name} {qubits}")


def test_two_qubit_unitaries_apply_in_their_qubit_order():
    rng = np.random.default_rng(3)
    m, _ = np.linalg.qr(rng.normal(size=(4, 4)) + 1j * rng.normal(size=(4, 4)))
    for qubits in ([0, 1], [1, 0], [2, 0]):
        dag = QuantumDAG(3, 0)
        for q in range(3):
            dag.add_gate("h", [q], [])
        dag.add_unitary(qubits, m)
        expected = run_gates([("h", [q]) for q in range(3)] + [(m, qubits)], 3)
        np.testing.assert_allclose(amplitudes(dag.evolve_mps(8)), expected, atol=1e-12)


# Stabilizer-like circuits have cuts with many equal singular values, where an unsound SVD
# used to return NaN vectors or a wrong spectrum that the telemetry then hid.
EQUAL_VALUES_FIXTURE = [("h", [2]), ("h", [2]), ("cx", [3, 1]), ("cx", [5, 0]), ("h", [1]), ("h", [2]), ("cx", [1, 0]),
                        ("cx", [7, 1]), ("h", [4]), ("h", [5]), ("cx", [4, 3]), ("cx", [0, 7]), ("cx", [7, 0]),
                        ("cx", [2, 0]), ("cx", [3, 0]), ("cx", [2, 6]), ("h", [2]), ("cx", [4, 2]), ("cx", [1, 0]),
                        ("cx", [5, 0])]


def exact_cases():
    """(records, n) of H/CX and U/CX circuits, neighbour-only and with distant pairs."""
    cases = [([(g, q, []) for g, q in EQUAL_VALUES_FIXTURE], 8)]
    for n, seed in ((8, 1), (11, 2), (14, 3)):
        for distant in (False, True):
            cases.append((random_records(n, 10 * n, seed, distant=distant, three=False, names=["h", "cx"]), n))
            cases.append((random_records(n, 8 * n, seed + 10, distant=distant, three=False, names=["u", "cx"]), n))
    return cases


EXACT_RUN = """
import json, numpy as np
from _kq_core import QuantumDAG
out = []
for records, n in json.loads({cases!r}):
    dag = QuantumDAG(n, 0)
    for name, qubits, params in records:
        dag.add_gate(name, qubits, params)
    cap = 2 ** (n // 2)
    s = dag.evolve_mps(cap)
    dense = dag.simulate()
    err = np.abs(dag.simulate_to_state(method="mps", bond_dim=cap).numpy() - dense).max()
    out.append([float(err), dag.mps_norm_sq(cap), s.discarded_weight(), s.fidelity_lower_bound()])
print(json.dumps(out))
"""


@pytest.mark.parametrize("mode", ["svd", "legacy"])
def test_circuits_within_the_cap_come_out_exact(mode, monkeypatch):
    import json
    monkeypatch.setenv("KQ_MPS_TRUNCATION", mode)
    cases = exact_cases()
    for workers in ("1", "4"):
        monkeypatch.setenv("OMP_NUM_THREADS", workers)
        for (records, n), (err, norm, dw, bound) in zip(
                cases, json.loads(run_fresh(EXACT_RUN.format(cases=json.dumps(cases))))):
            assert err < 1e-10 and norm == pytest.approx(1.0, abs=1e-10), (n, records[:4], workers)
            assert dw < 1e-12 and bound > 1 - 1e-6


# ---------------------------------------------------------------------------------------
# Truncation against the reference MPS

def reference_run(records, n, cap, layered=False):
    """The reference MPS driven as the sequential driver, or as the layer driver (`layered`,
    neighbour-only records)."""
    ref = ReferenceMPS(n, cap)
    if layered:
        for layer in layers_of(records):
            ones = [(q[0], gate_matrix(name, params)) for name, q, params in layer if len(q) == 1]
            pairs = [(q[0], q[1], gate_matrix(name, params)) for name, q, params in layer if len(q) == 2]
            ref.layer(ones, pairs)
        return ref
    for name, qubits, params in records:
        m = gate_matrix(name, params)
        if len(qubits) == 1:
            ref.one(qubits[0], m)
        else:
            ref.two(qubits[0], qubits[1], m)
    return ref


def assert_matches_reference(state, ref, cap, rel=1e-9):
    assert ref.ambiguous_cuts == 0  # the fixture keeps clear of ties at the cut
    assert state.perm() == ref.perm
    assert abs(state.truncation_events() - ref.events) <= ref.rounding_events
    assert state.discarded_weight() == pytest.approx(ref.discarded, rel=rel)
    assert state.max_discarded_weight() == pytest.approx(ref.max_discarded, rel=rel)
    assert state.fidelity_lower_bound() == pytest.approx(ref.fidelity_lower_bound(), rel=rel)
    np.testing.assert_allclose(amplitudes(state), ref.amplitudes(), atol=1e-9)
    assert all(t.shape[1] <= cap for t in state.tensors()[:-1])


@pytest.mark.parametrize("cap,distant,seed", [(1, False, 21), (1, True, 21), (2, False, 22), (2, True, 22),
                                               (3, False, 23), (3, True, 28)])
def test_capped_evolution_and_telemetry_match_the_reference_mps(cap, distant, seed):
    n = 6
    records = random_records(n, 60, seed, distant=distant, names=GENERIC)
    ref = reference_run(records, n, cap, layered=not distant)
    assert ref.solid_events > 0
    assert_matches_reference(dag_of(records, n).evolve_mps(cap), ref, cap)


def fidelity(a, b):
    return abs(np.vdot(a, b)) ** 2 / (np.vdot(a, a).real * np.vdot(b, b).real)


@pytest.mark.parametrize("n,cap,seed", [(9, 4, 51), (10, 6, 52), (11, 5, 53)])
def test_truncation_at_the_centre_on_distant_pairs(n, cap, seed):
    # Long-range gates under a cap: the same state as the reference that truncates at the
    # centre, the norm is the product of the kept fractions, and the bound holds.
    records = random_records(n, 6 * n, seed, three=False, names=GENERIC)
    ref = reference_run(records, n, cap)
    assert ref.ambiguous_cuts == 0 and ref.solid_events > 3
    dag = dag_of(records, n)
    state = dag.evolve_mps(cap)
    exact = run_gates(records, n)
    got = amplitudes(state)
    assert fidelity(got, exact) == pytest.approx(fidelity(ref.amplitudes(), exact), abs=1e-8)
    assert dag.mps_norm_sq(cap) == pytest.approx(np.prod([1 - w for w in ref.weights]), rel=1e-9)
    assert state.fidelity_lower_bound() <= fidelity(got, exact) + 1e-12
    assert_matches_reference(state, ref, cap)


# The bound once reported 0.80 here against a real fidelity of 0.62: a cut far from the
# centre discards a fraction of a block, not of the state.
BOUND_FIXTURE = [("ry", [0], [2 * math.asin(math.sqrt(0.4))]), ("cx", [0, 1], []),
                 ("ry", [2], [2 * math.asin(math.sqrt(0.05))]), ("cx", [2, 3], []), ("cx", [0, 2], [])]


def test_the_fidelity_bound_is_a_lower_bound():
    dag = dag_of(BOUND_FIXTURE, 4)
    state = dag.evolve_mps(3)
    real = fidelity(amplitudes(state), run_gates(BOUND_FIXTURE, 4))
    assert state.truncation_events() >= 1
    assert state.fidelity_lower_bound() <= real + 1e-12
    assert dag.mps_norm_sq(3) == pytest.approx(1 - state.discarded_weight(), abs=1e-12)  # one loss
    report = dag.simulate_to_state(method="mps", bond_dim=3).truncation_report()
    assert report["fidelity_lower_bound"] == state.fidelity_lower_bound()


def test_bell_pair_at_cap_one():
    dag = dag_of([("h", [0], []), ("cx", [0, 1], [])], 2)
    state = dag.evolve_mps(1)
    assert state.discarded_weight() == pytest.approx(0.5, abs=1e-15)
    assert (state.truncation_events(), state.fidelity_lower_bound()) == (1, pytest.approx(0.5))
    # Expectations are those of the normalised state; the raw norm stays raw.
    assert state.pauli_expval([3, 3]) == pytest.approx((1.0, 0.0))
    assert dag.simulate_mps_pauli_expval(1, [3, 3]) == pytest.approx((1.0, 0.0))
    assert dag.simulate_mps_pauli_expval(1, []) == pytest.approx((1.0, 0.0))
    assert dag.mps_norm_sq(1) == pytest.approx(0.5)
    assert dag.evolve_mps(2).discarded_weight() == 0.0


def test_cap_zero_keeps_one_value_per_bond():
    dag = dag_of(random_records(5, 20, 9, three=False), 5)
    state = dag.evolve_mps(0)
    assert [t.shape for t in state.tensors()] == [(2, 1)] * 5
    assert state.pauli_expval([]) == pytest.approx((1.0, 0.0))


# ---------------------------------------------------------------------------------------
# Drivers and workers

DRIVER_RUN = """
import json, numpy as np
from _kq_core import QuantumDAG
records = json.loads({records!r})
out = []
for barrier in (False, True):
    dag = QuantumDAG({n}, 0)
    for name, qubits, params in records:
        dag.add_gate(name, qubits, params)
    if barrier:
        dag.add_gate("barrier", [0, {n} - 1], [])  # distant: forces the sequential driver
    s = dag.evolve_mps({cap})
    amps = [[float(a.real), float(a.imag)] for t in s.tensors() for a in t.ravel()]
    out.append([s.perm(), s.discarded_weight(), s.max_discarded_weight(), s.truncation_events(),
                [list(t.shape) for t in s.tensors()], amps])
print(json.dumps(out))
"""


def test_both_drivers_and_worker_counts_agree_on_neighbour_circuits(monkeypatch):
    # Each driver matches the reference run its own way; each gives the same bits for any
    # worker count.
    import json
    n, cap = 8, 3
    records = random_records(n, 80, 31, distant=False, names=GENERIC)
    results = {}
    for workers in ("1", "4"):
        monkeypatch.setenv("OMP_NUM_THREADS", workers)
        results[workers] = json.loads(run_fresh(DRIVER_RUN.format(records=json.dumps(records), n=n, cap=cap)))
    assert results["1"] == results["4"]
    for (perm, dw, mx, events, shapes, amps), layered in zip(results["1"], (True, False)):
        ref = reference_run(records, n, cap, layered=layered)
        assert ref.solid_events > 0 and ref.ambiguous_cuts == 0
        assert perm == list(range(n))
        assert abs(events - ref.events) <= ref.rounding_events
        assert dw == pytest.approx(ref.discarded, rel=1e-9) and mx == pytest.approx(ref.max_discarded, rel=1e-9)
        got = np.array(amps)[:, 0] + 1j * np.array(amps)[:, 1]
        tensors, at = [], 0
        for r, c in shapes:
            tensors.append(got[at:at + r * c].reshape(r, c))
            at += r * c
        np.testing.assert_allclose(contract(tensors, perm), ref.amplitudes(), atol=1e-9)


# ---------------------------------------------------------------------------------------
# Sampling

def test_histograms_follow_the_exact_probabilities():
    n, shots = 5, 10_000
    records = random_records(n, 30, 41)
    probs = np.abs(run_gates(records, n)) ** 2
    counts = dag_of(records, n).sample_mps(32, shots, 123)
    assert sum(counts.values()) == shots and all(len(k) == n for k in counts)
    observed = np.array([counts.get(format(i, f"0{n}b"), 0) for i in range(2 ** n)])
    keep = probs * shots >= 5
    chi2 = np.sum((observed[keep] - shots * probs[keep]) ** 2 / (shots * probs[keep]))
    assert observed[~keep].sum() <= max(10, 3 * shots * probs[~keep].sum())
    assert chi2 < keep.sum() + 6 * math.sqrt(2 * keep.sum())


def test_seeds_key_the_shots():
    dag = dag_of(random_records(4, 20, 5), 4)
    two = dag.sample_mps(16, 2, 5)
    one = dict(dag.sample_mps(16, 1, 5))
    for k, c in dag.sample_mps(16, 1, 6).items():
        one[k] = one.get(k, 0) + c
    assert two == one
    assert dag.sample_mps(16, 500, 9) == dag.sample_mps(16, 500, 9)
    wrapped = dict(dag.sample_mps(16, 1, 2 ** 64 - 1))
    for k, c in dag.sample_mps(16, 1, 0).items():
        wrapped[k] = wrapped.get(k, 0) + c
    assert dag.sample_mps(16, 2, 2 ** 64 - 1) == wrapped


def test_sample_keys_are_in_qubit_order_after_lazy_swaps():
    dag = dag_of([("h", [0], []), ("cx", [0, 2], [])], 3)
    assert dag.evolve_mps(4).perm() == [0, 2, 1]
    assert set(dag.sample_mps(4, 200, 1)) == {"000", "101"}
    assert dag.sample_mps(4, 7, 1) == dag.sample_mps(4, 7, 1)
    assert dag_of([("x", [0], [])], 3).sample_mps(2, 5, 0) == {"001": 5}


def test_sampling_shots_and_qubit_edges():
    assert QuantumDAG(0, 0).sample_mps(4, 3, 1) == {"": 3}
    assert QuantumDAG(0, 0).sample_mps(4, 0, 1) == {}
    assert QuantumDAG(2, 0).sample_mps(4, 0, 1) == {}


def test_histogram_is_the_same_for_any_worker_count(monkeypatch):
    code = """
from _kq_core import QuantumDAG
dag = QuantumDAG(6, 0)
for q in range(6):
    dag.add_gate("ry", [q], [0.3 + q])
for q in range(5):
    dag.add_gate("cx", [q, q + 1], [])
print(sorted(dag.sample_mps(8, 3000, 77).items()))
"""
    outs = set()
    for workers in ("1", "3"):
        monkeypatch.setenv("OMP_NUM_THREADS", workers)
        outs.add(run_fresh(code))
    assert len(outs) == 1


# ---------------------------------------------------------------------------------------
# The MPSState class

def test_mps_state_class():
    with pytest.raises(TypeError, match="No constructor defined for MPSState"):
        MPSState()
    dag = QuantumDAG(5, 0)
    state = dag.evolve_mps(16)
    assert repr(state) == "MPSState(n_qubits=5, bond_dim=16)"
    tensors = state.tensors()
    assert all(t.shape == (2, 1) and t.dtype == np.complex128 and t.flags.c_contiguous for t in tensors)
    np.testing.assert_array_equal(tensors[0], [[1], [0]])
    tensors[0][0, 0] = 7
    assert state.tensors()[0][0, 0] == 1
    assert state.pauli_expval_batch([]) == []
    assert (state.perm(), state.discarded_weight(), state.truncation_events()) == ([0, 1, 2, 3, 4], 0.0, 0)
    assert state.fidelity_lower_bound() == 1.0
    x0 = dag_of([("x", [0], [])], 3).evolve_mps(2)
    assert x0.pauli_expval([3]) == pytest.approx((-1.0, 0.0))
    assert x0.pauli_expval([7, 3]) == x0.pauli_expval([0, 3]) == pytest.approx((1.0, 0.0))


def test_expectations_address_qubits_after_lazy_swaps():
    # X on qubit 1 only; the CNOT (0, 2) moves qubit 2 to site 1 and qubit 1 to site 2.
    dag = dag_of([("x", [1], []), ("cx", [0, 2], [])], 3)
    state = dag.evolve_mps(4)
    assert state.perm() == [0, 2, 1]
    for codes, value in (([0, 3], -1.0), ([0, 0, 3], 1.0), ([3, 3, 3], -1.0)):
        assert state.pauli_expval(codes) == pytest.approx((value, 0.0))
        assert dag.simulate_mps_pauli_expval(4, codes) == pytest.approx((value, 0.0))


# ---------------------------------------------------------------------------------------
# Refusals

def conditioned():
    dag = QuantumDAG(2, 1)
    dag.add_measure(0, 0)
    dag.add_gate_cond("x", [1], [], 0, 1)
    return dag


def mid_measured():
    dag = QuantumDAG(2, 1)
    dag.add_measure(0, 0)
    dag.add_gate("h", [0], [])
    return dag


def wide_unitary():
    dag = QuantumDAG(3, 0)
    dag.add_unitary([0, 1, 2], np.eye(8, dtype=complex))
    return dag


def nan_angle():
    return dag_of([("rx", [0], [float("nan")]), ("cx", [0, 1], [])], 2)


def infinite_angle():
    return dag_of([("h", [1], []), ("cx", [1, 0], []), ("ry", [0], [float("inf")])], 2)


@pytest.mark.parametrize("make,text", [(conditioned, "simulate_dynamic"), (mid_measured, "simulate_dynamic"),
                                       (wide_unitary, "UNITARY"), (nan_angle, "not finite"),
                                       (infinite_angle, "not finite")])
def test_circuits_the_engine_cannot_run_are_refused(make, text):
    dag = make()
    calls = [lambda: dag.evolve_mps(4).pauli_expval([]), lambda: dag.sample_mps(4, 10, 1),
             lambda: dag.simulate_mps_pauli_expval(4, [3]), lambda: dag.simulate_mps_pauli_expval_batch(4, [[3]])]
    # The telemetry of a broken state would report an exact run (no discard, bound 1).
    calls += [lambda name=name: getattr(dag.evolve_mps(4), name)()
              for name in ("discarded_weight", "max_discarded_weight", "truncation_events", "fidelity_lower_bound")]
    if text != "not finite":
        calls += [lambda: dag.mps_norm_sq(4)]
    for call in calls:
        with pytest.raises(ValueError, match=text):
            call()


def test_terminal_measurements_and_leading_resets_are_fine():
    dag = QuantumDAG(2, 2)
    dag.add_gate("reset", [1], [])
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    dag.add_measure(0, 0)
    dag.add_measure(1, 1)
    assert set(dag.sample_mps(4, 100, 3)) == {"00", "11"}


def test_a_string_longer_than_the_qubit_count_is_an_internal_failure():
    dag = QuantumDAG(3, 0)
    text = "pauli string length 4 exceeds n_qubits 3"
    assert internal_failure(lambda: dag.simulate_mps_pauli_expval(2, [0, 0, 0, 3])) == text
    assert internal_failure(lambda: dag.simulate_mps_pauli_expval_batch(2, [[3], [0, 0, 0, 1]])) == text
    assert internal_failure(lambda: dag.evolve_mps(2).pauli_expval([0, 0, 0, 0])) == text


# ---------------------------------------------------------------------------------------
# Process-wide settings: legacy QR mode, SVD report

def test_legacy_qr_mode_is_read_once(monkeypatch):
    monkeypatch.setenv("KQ_MPS_TRUNCATION", " QR\t")
    out = run_fresh("""
import os
from _kq_core import QuantumDAG
bell = QuantumDAG(2, 0)
bell.add_gate("h", [0], [])
bell.add_gate("cx", [0, 1], [])
s = bell.evolve_mps(1)
os.environ["KQ_MPS_TRUNCATION"] = "svd"
print(s.discarded_weight(), s.truncation_events(), [t.shape for t in s.tensors()], bell.evolve_mps(0).discarded_weight())
""")
    assert out.split()[:2] == ["0.5", "1"] and "[(2, 1), (2, 1)]" in out and out.split()[-1] == "0.5"
    records = random_records(6, 40, 8)
    code = f"""
import numpy as np
from _kq_core import QuantumDAG
from reference import run_gates
from reference.mps import contract
records = {records!r}
dag = QuantumDAG(6, 0)
for name, qubits, params in records:
    dag.add_gate(name, qubits, params)
s = dag.evolve_mps(8)
print(np.max(np.abs(contract(s.tensors(), s.perm()) - run_gates(records, 6))))
"""
    assert float(run_fresh(code, extra_path=[os.path.dirname(__file__)])) < 1e-10


def test_legacy_qr_mode_truncates_at_the_centre(monkeypatch):
    # One truncation at the centre: the norm lost is the discarded weight, and the bound
    # (cos^2 asin sqrt w = 1 - w for one loss) stays below the real fidelity.
    import json
    monkeypatch.setenv("KQ_MPS_TRUNCATION", "legacy")
    out = run_fresh(f"""
import json
import numpy as np
from _kq_core import QuantumDAG
dag = QuantumDAG(4, 0)
for name, qubits, params in {BOUND_FIXTURE!r}:
    dag.add_gate(name, qubits, params)
s = dag.evolve_mps(3)
a, e = dag.simulate_to_state(method="mps", bond_dim=3).numpy(), dag.simulate()
real = abs(np.vdot(a, e)) ** 2 / (np.vdot(a, a).real * np.vdot(e, e).real)
print(json.dumps([s.discarded_weight(), s.truncation_events(), s.fidelity_lower_bound(), dag.mps_norm_sq(3), real]))
""")
    dw, events, bound, norm, real = json.loads(out)
    assert events == 1 and dw > 0.01
    assert norm == pytest.approx(1 - dw, abs=1e-12) and bound == pytest.approx(1 - dw, abs=1e-12)
    assert bound <= real + 1e-12


LINE1 = re.compile(r"\[svd-dbg\] seq=(\d+) M=(\d+)x(\d+) k=(\d+) smax=(\S+) scut=(\S+) eps=(\S+) recon=(\S+) "
                   r"ugram=(\S+) guard=(true|false)")
LINE2 = re.compile(r"\[svd-dbg2\] seq=(\d+) total=\S+ rep=\S+ kept=\S+ n_gt_tau=(\d+)/(\d+) max_meas=\S+ vgram=\S+")
NUMBER3 = re.compile(r"-?\d\.\d{3}e-?[1-9]?\d*$")


def test_svd_report_lines_files_and_dump_cap(tmp_path, monkeypatch):
    import subprocess
    import sys
    monkeypatch.setenv("KQ_MPS_SVD_DEBUG", "0")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "_svd_dbg_M_1.bin").symlink_to(tmp_path / "target")
    code = """
import numpy as np
from _kq_core import QuantumDAG
ident = QuantumDAG(2, 0)
ident.add_unitary([0, 1], np.eye(4, dtype=complex))
ident.evolve_mps(2)
bell = QuantumDAG(2, 0)
bell.add_gate("h", [0], [])
bell.add_gate("cx", [0, 1], [])
for _ in range(70):
    bell.evolve_mps(1)
"""
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ))
    assert proc.returncode == 0, proc.stderr
    lines = proc.stderr.splitlines()
    first = [LINE1.match(line) for line in lines if line.startswith("[svd-dbg] seq")]
    second = [LINE2.match(line) for line in lines if line.startswith("[svd-dbg2]")]
    assert len(first) == len(second) == 71 and all(first) and all(second)
    assert first[0].groups()[1:4] == ("2", "2", "1") and first[0].group(5) == "1.000e0"
    assert (first[0].group(6), first[0].group(7), first[0].group(10)) == ("0.000e0", "0.000e0", "false")
    assert all(NUMBER3.match(m.group(g)) for m in first for g in range(5, 10))
    assert first[1].group(7) == "5.000e-1" and second[1].groups()[1:] == ("2", "2")
    assert [int(m.group(1)) for m in first] == list(range(71))
    assert sum("no further dump files" in line for line in lines) == 1
    # The identity update (seq 0) discards nothing: no files. Seq 1..64 dump, the symlink is not followed.
    files = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("_svd_dbg_meta_"))
    assert len(files) == 64 and "_svd_dbg_meta_0.txt" not in files and "_svd_dbg_meta_65.txt" not in files
    assert not (tmp_path / "target").exists()
    meta = (tmp_path / "_svd_dbg_meta_2.txt").read_text()
    assert meta.startswith("nrows=2 ncols=2 r=2 k=1 bond_dim=1 eps=5.000000e-1 total=1.000000e0 ")
    assert "guard=false stopped_by_tau=false\n" in meta and meta.endswith("sel=[0]\n")
    assert re.search(r"sigma_reported=\[0\.70710678\d*, 0\.70710678\d*\]\n", meta)
    theta = np.frombuffer((tmp_path / "_svd_dbg_M_2.bin").read_bytes(), dtype="<c16").reshape(2, 2, order="F")
    np.testing.assert_allclose(theta, np.eye(2) / math.sqrt(2), atol=1e-15)
    assert len((tmp_path / "_svd_dbg_V_2.bin").read_bytes()) == 16 * 2 * 2


# ---------------------------------------------------------------------------------------
# The "mps" State

def mps_state(records, n, cap=64):
    return dag_of(records, n).simulate_to_state(method="mps", bond_dim=cap)


def test_mps_state_reads_qubits_and_matches_the_dense_reference():
    n = 6
    records = random_records(n, 50, 13)
    psi = run_gates(records, n)
    state = mps_state(records, n)
    assert (state.method, state.n_qubits) == ("mps", n)
    np.testing.assert_allclose(state.numpy(), psi, atol=1e-10)
    rng = np.random.default_rng(2)
    terms = [(random_codes(n, rng), float(rng.normal()), float(rng.normal())) for _ in range(5)]
    want = sum((complex(re, im) * np.vdot(psi, pauli_string_matrix(c, n) @ psi)).real for c, re, im in terms)
    assert state.expectation(terms) == pytest.approx(want, abs=1e-10)
    assert state.expectation([]) == 0.0
    assert state.variance([([3] * n, 1, 0)]) == pytest.approx(
        1 - pauli_expectation(psi, [3] * n, n) ** 2, abs=1e-10)
    assert state.sample(300, 4) == dag_of(records, n).sample_mps(64, 300, 4)
    assert state.sample(0, 4) == {}


def test_mps_state_after_lazy_swaps_and_truncation():
    dag = dag_of([("h", [0], []), ("cx", [0, 2], [])], 3)
    state = dag.simulate_to_state(method="mps", bond_dim=4, device="gpu")
    assert state.device == "gpu" and set(state.sample(200, 1)) == {"000", "101"}
    assert state.expectation([([3, 0, 3], 1, 0)]) == pytest.approx(1.0)
    bell = dag_of([("h", [0], []), ("cx", [0, 1], [])], 2).simulate_to_state(method="mps", bond_dim=1)
    assert bell.expectation([([3, 3], 1, 0)]) == pytest.approx(1.0)
    report = bell.truncation_report()
    assert report["discarded_weight"] == pytest.approx(0.5) and report["truncation_events"] == 1
    assert report["fidelity_lower_bound"] == pytest.approx(0.5)


@pytest.mark.parametrize("op,args", [("grad", ([([3], 1, 0)], None, {})), ("entropy", ()), ("purity", ()),
                                     ("fidelity", None), ("qfim", (None, {})), ("probabilities", ()),
                                     ("partial_trace", ([0],))])
def test_mps_state_refusals(op, args):
    from kelquin.utils.exceptions import MethodError
    dag = dag_of([("h", [0], [])], 2)
    state = dag.simulate_to_state(method="mps", bond_dim=4)
    if args is None:
        args = (state,)
    args = tuple(dag if a is None else a for a in args)
    with pytest.raises(MethodError, match=re.escape(f"{op}() not supported for mps method")):
        getattr(state, op)(*args)
    with pytest.raises(MethodError, match=re.escape("partial_trace() not supported for mps method")):
        state.mutual_info([0], [1])
    with pytest.raises(MethodError, match=r"expectation\(\).*position 2.*n_qubits=2"):
        state.expectation([([0, 0, 1], 1, 0)])
    broken = nan_angle().simulate_to_state(method="mps", bond_dim=1)
    for name, call in [("expectation", lambda: broken.expectation([([3], 1, 0)])),
                       ("sample", lambda: broken.sample(10, 1)),
                       ("truncation_report", broken.truncation_report)]:
        with pytest.raises(MethodError, match=re.escape(f"{name}() the MPS state holds values that are not finite")):
            call()
