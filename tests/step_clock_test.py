"""The executors' per-step-kind clock, read through the testing hooks: its step counts
against the plan dump, its times against the run's wall time, and its switch."""
import math
import re

import pytest

import _kq_core

hooks = _kq_core._testing
KINDS = ["gate", "diag1", "diag2", "phase", "fused", "perm"]


@pytest.fixture
def clock(monkeypatch):
    # Fused blocks and merged phase ladders already on small circuits.
    monkeypatch.setenv("KQ_FUSE_K", "4")
    monkeypatch.setenv("KQ_MERGE_MIN_RUN", "2")
    hooks.step_clock(False)
    hooks.step_clock_clear()
    yield
    hooks.step_clock(False)
    hooks.step_clock_clear()


def read():
    kinds, run_ns, runs = hooks.step_clock_read()
    return {k: (ns, steps) for k, ns, steps in kinds}, run_ns, runs


def mixed_circuit(n):
    """Most step kinds: one-qubit layers (fused), a CNOT ladder (perm), phase ladders
    (phase), lone diagonals and dense two-qubit gates."""
    dag = _kq_core.QuantumDAG(n, 0)
    for q in range(n):
        dag.add_gate("H", [q], [])
    for q in range(n - 1):
        dag.add_gate("CX", [q, q + 1], [])
    for j in reversed(range(n)):
        dag.add_gate("H", [j], [])
        for k in reversed(range(j)):
            dag.add_gate("CP", [k, j], [math.pi / 2 ** (j - k)])
    dag.add_gate("RZ", [1], [0.3])
    dag.add_gate("RZZ", [0, 2], [0.7])
    dag.add_gate("RXX", [1, 3], [0.4])
    for q in range(n):
        dag.add_gate("RX", [q], [0.1 * q])
        dag.add_gate("RY", [q], [0.2 * q])
    dag.add_gate("SWAP", [0, n - 1], [])
    return dag


def dump_counts(dag, monkeypatch, capfd):
    """Steps per kind from the plan dump of a double-precision run."""
    capfd.readouterr()
    monkeypatch.setenv("KQ_PLAN_DUMP", "1")
    dag.simulate()
    monkeypatch.delenv("KQ_PLAN_DUMP")
    line = capfd.readouterr().err.splitlines()[0]
    return {k: int(re.search(rf" {k}=(\d+)", line).group(1)) for k in KINDS}


@pytest.mark.parametrize("run", ["simulate", "simulate_f32"])
def test_steps_per_kind_match_the_plan_dump(clock, monkeypatch, capfd, run):
    dag = mixed_circuit(6)
    want = dump_counts(dag, monkeypatch, capfd)
    assert sum(1 for v in want.values() if v) >= 5  # the circuit reaches most kinds
    # The plan's step list from the hook agrees with the dump.
    steps = hooks.plan_steps(dag)
    assert {k: sum(1 for s in steps if s[0] == k) for k in KINDS} == want
    hooks.step_clock(True)
    for _ in range(2):
        getattr(dag, run)()
    kinds, run_ns, runs = read()
    assert runs == 2
    assert {k: kinds[k][1] for k in KINDS} == {k: 2 * v for k, v in want.items()}
    assert sum(ns for ns, _ in kinds.values()) <= run_ns


@pytest.mark.parametrize("run", ["simulate", "simulate_f32"])
def test_step_times_add_up_to_most_of_the_run(clock, run):
    dag = mixed_circuit(16)
    hooks.step_clock(True)
    getattr(dag, run)()
    kinds, run_ns, runs = read()
    total = sum(ns for ns, _ in kinds.values())
    assert runs == 1
    assert 0.5 * run_ns <= total <= run_ns


def test_off_records_nothing_and_clear_zeroes(clock):
    dag = mixed_circuit(5)
    dag.simulate()
    dag.simulate_f32()
    assert read() == ({k: (0, 0) for k in KINDS}, 0, 0)
    hooks.step_clock(True)
    dag.simulate()
    kinds, run_ns, runs = read()
    assert runs == 1 and run_ns > 0 and sum(s for _, s in kinds.values()) > 0
    hooks.step_clock_clear()
    assert read() == ({k: (0, 0) for k in KINDS}, 0, 0)


def test_plan_steps_describe_gates_and_fused_blocks(monkeypatch):
    dag = _kq_core.QuantumDAG(3, 0)
    dag.add_gate("CX", [0, 1], [])
    dag.add_gate("CZ", [1, 2], [])
    dag.add_gate("RXX", [0, 2], [0.3])
    dag.add_gate("X", [1], [])
    dag.add_gate("CP", [0, 1], [0.5])
    dag.add_gate("CSWAP", [0, 1, 2], [])
    assert hooks.plan_steps(dag) == [("gate", 2, "perm", 0), ("diag2", 2, "", 0), ("gate", 2, "dense", 0),
                                     ("gate", 1, "perm", 0), ("diag2", 2, "", 0), ("gate", 3, "perm", 0)]
    # A QAOA layer: the cost diagonals fold into the mixer block as three stages.
    monkeypatch.setenv("KQ_FUSE_K", "4")
    dag = _kq_core.QuantumDAG(4, 0)
    for q in range(4):
        dag.add_gate("H", [q], [])
    for q in range(3):
        dag.add_gate("RZZ", [q, q + 1], [0.3])
    for q in range(4):
        dag.add_gate("RX", [q], [0.7])
    steps = hooks.plan_steps(dag)
    assert [s[:3] for s in steps] == [("fused", 4, ""), ("fused", 4, "")]
    assert sum(s[3] for s in steps) == 3


@pytest.mark.parametrize("precision", ["f64", "f32"])
def test_floor_probes_report_positive_rates(precision):
    assert hooks.madd_throughput(precision, 1) > 0
    assert hooks.copy_bandwidth(1 << 20, 1) > 0


def test_floor_probe_refuses_an_unknown_precision():
    with pytest.raises(ValueError, match="precision"):
        hooks.madd_throughput("f16", 1)
