"""Every sampling call returns its dict in ascending outcome order (qubit q is bit q of the
outcome; the stabilizer tableau's keys print qubit 0 first, the others qubit 0 last), the same
items in the same order for any worker count."""
import json
import os
import textwrap

import pytest

from helpers import run_fresh

# Circuits with hundreds of outcomes, so that a dict in hash order or merged per worker shows.
CHILD = """
    import json
    import numpy as np
    import _kq_core
    from _kq_core import QuantumDAG, State, StabilizerTableau
    from reference.density import depolarizing, kraus_flat

    def circuit(n, gates):
        dag = QuantumDAG(n, 0)
        for name, qubits, params in gates:
            dag.add_gate(name, qubits, params)
        return dag

    rotated = circuit(9, [("ry", [q], [0.4 + 0.3 * q]) for q in range(9)]
                      + [("cx", [q, (q + 4) % 9], []) for q in range(9)] + [("rz", [2], [0.7])])
    # Outcomes of more than 64 qubits that differ on both sides of bit 64 and more than 64
    # bits apart; and outcomes of 40 qubits too sparse for a table over every index.
    wide = [("h", [q], []) for q in [1] + list(range(58, 70))] + [("cx", [60, 3], []), ("cx", [67, 75], [])]
    sparse = [("h", [q], []) for q in range(0, 40, 3)] + [("cx", [q, q + 1], []) for q in range(0, 40, 6)]
    clifford = circuit(40, sparse)
    noise = [(q, kraus_flat(depolarizing(0.1))) for q in range(9)]
    sv = rotated.simulate_to_state()
    calls = {CALLS}
    print(json.dumps({name: list(call().items()) for name, call in calls.items()}))
"""

# name: (call, keys print qubit 0 first, extra settings)
CALLS = {
    "State.sample statevector": ("lambda: sv.sample(3000, 5)", False, {}),
    "State.sample statevector single precision": ("lambda: sv.sample(3000, 5)", False, {"KQ_F32": "1"}),
    "State.sample from_numpy": ("lambda: State.from_numpy(sv.numpy(), 9).sample(3000, 5)", False, {}),
    "State.sample density_matrix": (
        "lambda: rotated.simulate_to_state(method='density_matrix').sample(3000, 5)", False, {}),
    "State.sample from_dm": (
        "lambda: State.from_dm(rotated.simulate_to_state(method='density_matrix').numpy().ravel(), 9)"
        ".sample(3000, 5)", False, {}),
    "State.sample partial_trace": ("lambda: sv.partial_trace([8, 0, 3, 5, 1, 6]).sample(3000, 5)", False, {}),
    "State.sample noisy state": ("lambda: rotated.simulate_dm_noisy_state(noise)[0].sample(3000, 5)", False, {}),
    "State.sample noisy view": (
        "lambda: rotated.simulate_dm_noisy_state_view(noise)[0].sample(3000, 5)", False, {}),
    "State.sample mps": ("lambda: rotated.simulate_to_state(method='mps', bond_dim=8).sample(3000, 5)", False, {}),
    "State.sample stabilizer": ("lambda: clifford.simulate_to_state(method='stabilizer').sample(3000, 5)", True, {}),
    "State.sample stabilizer wide": (
        "lambda: circuit(80, wide).simulate_to_state(method='stabilizer').sample(3000, 5)", True, {}),
    "StabilizerTableau.sample": (
        "lambda: StabilizerTableau.from_gate_list(40, [(g.upper(), q) for g, q, _ in sparse]).sample(3000, 5)",
        True, {}),
    "StabilizerTableau.sample wide": (
        "lambda: StabilizerTableau.from_gate_list(80, [(g.upper(), q) for g, q, _ in wide]).sample(3000, 5)",
        True, {}),
    "QuantumDAG.sample_mps": ("lambda: rotated.sample_mps(8, 3000, 5)", False, {}),
    "QuantumDAG.sample_mps wide": ("lambda: circuit(80, wide).sample_mps(4, 3000, 5)", False, {}),
    "QuantumDAG.simulate_and_sample": ("lambda: rotated.simulate_and_sample(3000, 5)", False, {}),
    "QuantumDAG.simulate_dynamic": ("lambda: rotated.simulate_dynamic(3000, 5)", False, {}),
}


@pytest.fixture(scope="module")
def sampled():
    """The items of every call's dict per worker count, each settings group in its own children."""
    groups = {}
    for name, (call, _, settings) in CALLS.items():
        groups.setdefault(tuple(sorted(settings.items())), []).append(f"{name!r}: {call}")
    tests = os.path.dirname(os.path.abspath(__file__))
    out = {}
    for settings, calls in groups.items():
        code = textwrap.dedent(CHILD).replace("{CALLS}", "{" + ", ".join(calls) + "}")
        for workers in ("1", "4"):
            setup = "".join(f"os.environ[{k!r}] = {v!r}; " for k, v in settings + (("OMP_NUM_THREADS", workers),))
            result = json.loads(run_fresh(f"import os, sys; {setup}sys.path.insert(0, {tests!r})\n{code}"))
            for name, items in result.items():
                out.setdefault(name, {})[workers] = [tuple(item) for item in items]
    return out


@pytest.mark.parametrize("name", list(CALLS))
def test_sample_dicts_are_in_ascending_outcome_order_for_any_worker_count(sampled, name):
    zero_first = CALLS[name][1]
    items = sampled[name]["1"]
    assert items == sampled[name]["4"]
    assert len(items) >= 20 and sum(count for _, count in items) == 3000
    outcomes = [int(key[::-1] if zero_first else key, 2) for key, _ in items]
    assert outcomes == sorted(outcomes) and len(set(outcomes)) == len(outcomes)
