"""Density-matrix runs of QuantumDAG (simulate_dm, simulate_dm_noisy) against a dense NumPy
reference (reference/density.py) and Qiskit Aer's density-matrix method under the same
Kraus channels, their layouts, refusals and trace lines."""
import json
import math
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _kq_core
from reference import GATES, density
from reference.density import amplitude_damping, depolarizing, depolarizing_2q, kraus_flat, random_channel

QuantumDAG = _kq_core.QuantumDAG
ONE_AND_TWO = [g for g, (arity, _, _) in GATES.items() if arity <= 2]


def random_records(n, n_ops, seed, with_measure=False):
    """Random (name, qubits, params) records over every one- and two-qubit kind, with
    measurements and resets when asked."""
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(n_ops):
        if with_measure and rng.random() < 0.15:
            out.append((["measure", "reset"][int(rng.integers(2))], [int(rng.integers(n))]))
            continue
        names = [g for g in ONE_AND_TWO if GATES[g][0] <= n]
        name = names[int(rng.integers(len(names)))]
        arity, n_params, _ = GATES[name]
        qubits = [int(q) for q in rng.choice(n, size=arity, replace=False)]
        out.append((name, qubits, [float(x) for x in rng.uniform(-math.pi, math.pi, size=n_params)]))
    return out


def to_dag(records, n):
    dag = QuantumDAG(n, 1)
    for name, qubits, *rest in records:
        if name == "measure":
            dag.add_measure(qubits[0], 0)
        else:
            dag.add_gate(name, qubits, rest[0] if rest else [])
    return dag


def random_noise(n, seed, with_targets=True):
    """Several channels per qubit (some qubits none) and two-qubit channels, untargeted and
    on ordered pairs."""
    rng = np.random.default_rng(seed)
    one = []
    for q in range(n):
        for _ in range(int(rng.integers(0, 3))):
            kind = int(rng.integers(3))
            ops = [depolarizing(0.05), amplitude_damping(0.1), random_channel(2, 2, rng)][kind]
            one.append((q, ops))
    rng.shuffle(one)
    two = [(None, depolarizing_2q(0.04))]
    if with_targets and n >= 2:
        a, b = (int(x) for x in rng.choice(n, size=2, replace=False))
        two += [((a, b), random_channel(4, 3, rng)), ((b, a), random_channel(4, 2, rng))]
    return one, two


def noisy_args(one, two):
    return ([(q, kraus_flat(ops)) for q, ops in one], [kraus_flat(ops) for _, ops in two],
            [t for t, _ in two])


def engine_rho(flat, n):
    assert flat.dtype == np.complex128 and flat.shape == (4**n,)
    return density.engine_to_rho(flat, n)


# ---------------------------------------------------------------------------------------
# Against the dense reference

@pytest.mark.parametrize("n,n_ops,seed", [(1, 20, 1), (2, 40, 2), (3, 60, 3), (5, 80, 4)])
def test_simulate_dm_matches_the_reference(n, n_ops, seed):
    records = random_records(n, n_ops, seed, with_measure=True)
    got = engine_rho(to_dag(records, n).simulate_dm(), n)
    np.testing.assert_allclose(got, density.run_noisy(records, n), atol=1e-12)


@pytest.mark.parametrize("placement", [None, "touch", "gate"])
@pytest.mark.parametrize("n,n_ops,seed", [(2, 30, 11), (3, 50, 12), (4, 60, 13)])
def test_noisy_run_matches_the_reference(n, n_ops, seed, placement):
    records = random_records(n, n_ops, seed, with_measure=True)
    one, two = random_noise(n, seed)
    noise_ops, noise_2q_ops, targets = noisy_args(one, two)
    got = to_dag(records, n).simulate_dm_noisy(noise_ops, noise_2q_ops, placement, targets)
    want = density.run_noisy(records, n, one, two, placement or "touch")
    np.testing.assert_allclose(engine_rho(got, n), want, atol=1e-12)


def aer_rho(events, n):
    """rho from Qiskit Aer's density-matrix method with the events as explicit Kraus
    instructions (our pair (a, b), a the high bit, is Qiskit's [b, a])."""
    qiskit = pytest.importorskip("qiskit")
    aer = pytest.importorskip("qiskit_aer")
    from qiskit.quantum_info import Kraus
    qc = qiskit.QuantumCircuit(n)
    for qubits, ops in events:
        qc.append(Kraus([np.asarray(k, dtype=complex) for k in ops]), list(reversed(qubits)))
    qc.save_density_matrix()
    sim = aer.AerSimulator(method="density_matrix")
    result = sim.run(qiskit.transpile(qc, sim, optimization_level=0)).result()
    return np.asarray(result.data(0)["density_matrix"])


@pytest.mark.parametrize("placement", ["touch", "gate"])
@pytest.mark.parametrize("n,n_ops,seed", [(3, 40, 21), (4, 50, 22)])
def test_noisy_run_matches_qiskit_aer(n, n_ops, seed, placement):
    records = random_records(n, n_ops, seed, with_measure=False)
    records += [("reset", [0]), ("h", [0], [])]
    one, two = random_noise(n, seed)
    noise_ops, noise_2q_ops, targets = noisy_args(one, two)
    got = to_dag(records, n).simulate_dm_noisy(noise_ops, noise_2q_ops, placement, targets)
    want = aer_rho(density.noisy_events(records, one, two, placement), n)
    np.testing.assert_allclose(engine_rho(got, n), want, atol=1e-12)


def test_without_noise_the_noisy_run_is_the_noiseless_one():
    records = random_records(4, 60, 31, with_measure=True)
    dag = to_dag(records, 4)
    np.testing.assert_allclose(dag.simulate_dm_noisy([]), dag.simulate_dm(), atol=1e-13)


# ---------------------------------------------------------------------------------------
# Layout, measurements and resets, placement and targets

def test_engine_layout_is_the_transpose_when_reshaped():
    # rho = |1><0| + ... on one qubit: the ket 1, bra 0 entry sits at index 1.
    dag = QuantumDAG(1, 0)
    dag.add_gate("ry", [0], [1.0])
    dag.add_gate("s", [0], [])
    flat = dag.simulate_dm()
    psi = np.array([math.cos(0.5), 1j * math.sin(0.5)])
    np.testing.assert_allclose(flat, np.outer(psi, psi.conj()).T.reshape(-1), atol=1e-15)
    assert QuantumDAG(0, 0).simulate_dm().tolist() == [1]
    assert QuantumDAG(0, 0).simulate_dm_noisy([(0, kraus_flat(depolarizing(0.5)))]).tolist() == [1]


@pytest.mark.parametrize("ops,want", [
    ([("h", [0]), ("measure", [0]), ("reset", [0])], [[1, 0], [0, 0]]),
    ([("h", [0]), ("measure", [0]), ("h", [0])], [[0.5, 0], [0, 0.5]]),
    ([("h", [0]), ("measure", [0])], [[0.5, 0.5], [0.5, 0.5]]),
    ([("x", [0]), ("reset", [0]), ("h", [0])], [[0.5, 0.5], [0.5, 0.5]]),
])
def test_measurements_and_resets(ops, want):
    dag = to_dag([(name, q, []) if name not in ("measure", "reset") else (name, q) for name, q in ops], 1)
    np.testing.assert_allclose(engine_rho(dag.simulate_dm(), 1), want, atol=1e-15)
    np.testing.assert_allclose(engine_rho(dag.simulate_dm_noisy([]), 1), want, atol=1e-15)


def measure_all_dag(n, then_gate):
    """H on every qubit, CX(0, 1), MeasureAll (only JSON makes one), then H on qubit 1."""
    ins = [{"op_type": "H", "qubits": [q], "classical_bits": [], "params": [], "param_names": []} for q in range(n)]
    ins.append({"op_type": "CNOT", "qubits": [0, 1], "classical_bits": [], "params": [], "param_names": []})
    ins.append({"op_type": "MeasureAll", "qubits": [], "classical_bits": [], "params": [], "param_names": []})
    if then_gate:
        ins.append({"op_type": "H", "qubits": [1], "classical_bits": [], "params": [], "param_names": []})
    return QuantumDAG.from_json(json.dumps({"n_qubits": n, "n_cbits": n, "instructions": ins}))


@pytest.mark.parametrize("placement", ["touch", "gate"])
@pytest.mark.parametrize("then_gate", [False, True])
def test_measure_all_is_a_measurement_of_every_qubit_in_order(placement, then_gate):
    n = 3
    dag = measure_all_dag(n, then_gate)
    records = [("h", [q], []) for q in range(n)] + [("cx", [0, 1], [])] + [("measure", [q]) for q in range(n)]
    records += [("h", [1], [])] if then_gate else []
    one = [(0, depolarizing(0.1)), (1, amplitude_damping(0.2)), (2, amplitude_damping(0.3)), (2, depolarizing(0.2))]
    noise_ops, _, _ = noisy_args(one, [])
    np.testing.assert_allclose(engine_rho(dag.simulate_dm(), n), density.run_noisy(records, n), atol=1e-13)
    got = dag.simulate_dm_noisy(noise_ops, None, placement)
    np.testing.assert_allclose(engine_rho(got, n), density.run_noisy(records, n, one, (), placement), atol=1e-13)


def test_a_terminal_measurement_carries_its_qubits_noise_under_both_placements():
    dag = QuantumDAG(2, 1)
    dag.add_measure(1, 0)
    flip = kraus_flat([np.array([[0, 1], [1, 0]])])
    for placement in ("touch", "gate"):
        rho = engine_rho(dag.simulate_dm_noisy([(1, flip)], None, placement), 2)
        assert rho[2, 2] == 1  # qubit 1 flipped by its channel
        rho = engine_rho(dag.simulate_dm_noisy([(0, flip)], None, placement), 2)
        assert rho[0, 0] == 1  # a qubit without operations keeps its channel unused


@pytest.mark.parametrize("targets,fires_on", [
    ([(1, 0)], {(1, 0)}), ([], {(0, 1), (1, 0)}), (None, {(0, 1), (1, 0)}), ([None], {(0, 1), (1, 0)}),
    ([(0, 1), (1, 0)], {(0, 1)}),  # the second target has no channel: ignored
])
def test_two_qubit_targets(targets, fires_on):
    # A channel that flips qubit 0 (the low bit of the pair (1, 0), the high bit of (0, 1)):
    # a one-entry Kraus list, so firing is visible in the populations.
    for pair in [(0, 1), (1, 0)]:
        dag = QuantumDAG(2, 0)
        dag.add_gate("cz", list(pair), [])
        flip0 = np.kron(np.eye(2), density.PX) if pair == (1, 0) else np.kron(density.PX, np.eye(2))
        rho = engine_rho(dag.simulate_dm_noisy([], [kraus_flat([flip0])], None, targets), 2)
        assert rho[1, 1].real == (1 if pair in fires_on else 0), pair


@pytest.mark.parametrize("text,placement", [("GATE", "gate"), ("Per_Touch", "touch"), ("gate_type", "gate"),
                                            ("touching", "touch"), ("per_gate", "gate")])
def test_placement_names(text, placement):
    records = [("cx", [0, 1], []), ("h", [0], [])]
    one = [(1, amplitude_damping(0.5))]
    noise_ops, _, _ = noisy_args(one, [])
    dag = to_dag(records, 2)
    np.testing.assert_allclose(engine_rho(dag.simulate_dm_noisy(noise_ops, None, text), 2),
                               density.run_noisy(records, 2, one, (), placement), atol=1e-14)


@pytest.mark.parametrize("text,shown", [("", ""), ("Per-Gate", "per-gate"), ("TOUCH\u00c9", "touch\u00c9")])
def test_unknown_placements_are_value_errors(text, shown):
    with pytest.raises(ValueError) as e:
        QuantumDAG(40, 0).simulate_dm_noisy([], None, text)  # refused before any allocation
    assert str(e.value) == f"unknown placement '{shown}' (expected 'touch' or 'gate')"


# ---------------------------------------------------------------------------------------
# Refusals

@pytest.mark.parametrize("args,text", [
    (([(0, [1.0] * 7)],), "noise_ops item 0: 7 floats is not a whole number of 2x2 Kraus matrices (8 floats each)"),
    (([(0, [1.0] * 8), (1, [])],), "noise_ops item 1: empty Kraus list (a channel needs at least one 2x2 operator)"),
    (([], [[0.0] * 32, [0.0] * 40]),
     "noise_2q_ops item 1: 40 floats is not a whole number of 4x4 Kraus matrices (32 floats each)"),
    (([], [[]]), "noise_2q_ops item 0: empty Kraus list (a channel needs at least one 4x4 operator)"),
])
def test_malformed_kraus_lists_are_value_errors(args, text):
    with pytest.raises(ValueError) as e:
        QuantumDAG(40, 0).simulate_dm_noisy(*args)
    assert str(e.value) == text


def refused_circuits():
    ccx = QuantumDAG(3, 0)
    ccx.add_gate("ccx", [0, 1, 2], [])
    wide = QuantumDAG(3, 0)
    wide.add_unitary([0, 1, 2], np.eye(8, dtype=complex))
    cond = QuantumDAG(1, 1)
    cond.add_gate_cond("x", [0], [], 0, 1)
    seq = _kq_core.GateSequence(2, 0)
    seq.add_gate("foo", [0], [])
    return [(ccx, "CCX on qubits [0, 1, 2] acts on 3 qubits"), (wide, "UNITARY on qubits [0, 1, 2] acts on 3"),
            (cond, "conditioned on classical bit 0"), (seq.to_dag(), "Custom operation 'FOO'")]


@pytest.mark.parametrize("dag,words", refused_circuits())
def test_operations_the_runs_cannot_apply_are_value_errors(dag, words):
    texts = set()
    for call in (dag.simulate_dm, lambda: dag.simulate_dm_noisy([])):
        with pytest.raises(ValueError, match=re.escape(words)) as e:
            call()
        texts.add(str(e.value))
    assert len(texts) == 1
    if "conditioned" in words:
        assert "simulate_dynamic" in texts.pop()


@pytest.mark.parametrize("n", [17, 29])
def test_states_beyond_memory_raise_memory_error(n):
    dag = QuantumDAG(n, 0)
    for call in (dag.simulate_dm, lambda: dag.simulate_dm_noisy([])):
        with pytest.raises(MemoryError) as e:
            call()
        assert str(16 << (2 * n)) in str(e.value)


def test_thirty_qubits_stop_with_capacity_overflow():
    dag = QuantumDAG(30, 0)
    for call in (dag.simulate_dm, lambda: dag.simulate_dm_noisy([])):
        with pytest.raises(BaseException) as e:
            call()
        assert not isinstance(e.value, Exception) and e.value.args == ("capacity overflow",)


def test_unbound_parameters_stop_the_call():
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], ["theta"])
    with pytest.raises(BaseException) as e:
        dag.simulate_dm_noisy([])
    assert e.value.args == ("Cannot evaluate unbound variable 'theta'. Call dag.bind() first.",)


# ---------------------------------------------------------------------------------------
# Process-level behaviour: workers and the trace switch

def run_child(code, **env):
    full = dict(os.environ, **env)
    for k, v in env.items():
        if v is None:
            full.pop(k)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout, proc.stderr


NOISY_CHILD = """
    import hashlib, numpy as np, _kq_core
    from reference.density import depolarizing, amplitude_damping, depolarizing_2q, kraus_flat
    n = 7
    dag = _kq_core.QuantumDAG(n, 0)
    for layer in range(3):
        for q in range(n):
            dag.add_gate("ry", [q], [0.3 + 0.1 * q + layer])
        for q in range(layer % 2, n - 1, 2):
            dag.add_gate("cz", [q, q + 1], [])
    ops = [(q, kraus_flat(depolarizing(0.02))) for q in range(n)]
    ops += [(q, kraus_flat(amplitude_damping(0.05))) for q in range(n)]
    rho = dag.simulate_dm_noisy(ops, [kraus_flat(depolarizing_2q(0.03))])
    print(hashlib.sha256(rho.tobytes()).hexdigest(), hashlib.sha256(dag.simulate_dm().tobytes()).hexdigest())
"""


def test_serial_and_parallel_runs_give_the_same_bits():
    # n = 7: 16384 entries, where the kernels start splitting over the pool.
    path = os.pathsep.join([os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")])
    outs = {run_child(NOISY_CHILD, OMP_NUM_THREADS=str(w), PYTHONPATH=path)[0] for w in (1, 4)}
    assert len(outs) == 1


@pytest.mark.parametrize("value", ["1", "0", "", None])
def test_trace_line_counts_on_presence(value):
    code = """
        import _kq_core
        dag = _kq_core.QuantumDAG(2, 0)
        dag.add_gate("h", [0], [])
        dag.add_gate("cx", [0, 1], [])
        dag.simulate_dm_noisy([(0, [1, 0, 0, 0, 0, 0, 1, 0])])
        dag.simulate_dm()
    """
    _, err = run_child(code, KQ_DM_TRACE=value)
    lines = err.splitlines()
    if value is None:
        assert lines == []
    else:
        assert len(lines) == 1 and re.fullmatch(r"KQ_DM_TRACE sweeps sum_1q=\d+\.\d\dms sum_2q=\d+\.\d\dms",
                                                 lines[0]), err


def test_text_signatures():
    assert QuantumDAG.simulate_dm.__text_signature__ == "($self)"
    assert QuantumDAG.simulate_dm_noisy.__text_signature__ == (
        "($self, noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)")
