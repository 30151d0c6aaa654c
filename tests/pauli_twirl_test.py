"""pauli_twirl and pauli_twirl_circuit: frames checked against dense matrices."""
import numpy as np
import pytest

import _kq_core
from helpers import Circuit, Gate
from reference import circuit_unitary as unitary

P = ("X", "Y", "Z")  # the frame gates


def equal_up_to_phase(u, v):
    k = np.unravel_index(np.argmax(abs(v)), v.shape)
    return np.allclose(u * (v[k] / u[k]), v, atol=1e-12)


@pytest.mark.parametrize("name", ["cx", "CNOT", "Cz", "CZ"])
def test_twirled_gate_equals_the_gate_up_to_phase(name):
    frames = set()
    for seed in range(60):
        out = _kq_core.pauli_twirl([(name, [2, 0])], seed)
        assert [r for r in out if r[0] == name] == [(name, [2, 0])]
        assert 1 <= len(out) <= 5 and all(r[0] in P and len(r[1]) == 1 for r in out if r[0] != name)
        assert equal_up_to_phase(unitary(out, 3), unitary([(name, [2, 0])], 3))
        frames.add(tuple((n, tuple(q)) for n, q in out))
    assert len(frames) > 6  # the seed does choose among the frames


def test_other_records_pass_unchanged_and_input_is_kept():
    gates = [("h", [0]), ("cx", [0, 1, 2]), ("cz", [1]), ("rx", [0])]
    keep = [tuple(g) for g in gates]
    assert _kq_core.pauli_twirl(gates, 3) == keep
    assert gates == keep
    assert _kq_core.pauli_twirl([], 5) == []


def test_same_seed_same_result_and_keywords():
    gates = [("cx", [0, 1]), ("h", [1]), ("cz", [1, 0])] * 5
    assert _kq_core.pauli_twirl(gates, 99) == _kq_core.pauli_twirl(seed=99, gates=gates)


def test_circuit_twirl_draws_like_the_list_twirl():
    pairs = [("cx", [0, 1]), ("rz", [1]), ("cz", [1, 2]), ("cnot", [2, 0])]
    circuit = Circuit([Gate(n, list(q), [0.5] if n == "rz" else []) for n, q in pairs])
    for seed in range(10):
        records = _kq_core.pauli_twirl_circuit(circuit, seed)
        plain = _kq_core.pauli_twirl(pairs, seed)
        assert [(n, q) for n, q, _ in records] == [(n.upper(), q) for n, q in plain]
        assert all(r[0] == r[0].upper() for r in records)
        assert [p for n, _, p in records if n == "RZ"] == [[0.5]]
        assert all(p == [] for n, _, p in records if n in P)
    assert circuit._gates[0].name == "cx"


class Shouting(str):
    """A name whose own upper() lies: the record takes Python's case mapping of its text."""

    def upper(self):
        return "CZ"


def test_circuit_names_are_upper_cased_by_str_itself():
    circuit = Circuit([Gate(Shouting("h"), [0, 1], []), Gate(Shouting("cx"), [1, 2], [])])
    for seed in range(4):
        records = _kq_core.pauli_twirl_circuit(circuit, seed)
        assert records[0] == ("H", [0, 1], [])
        assert [(n, q) for n, q, _ in records[1:]] == [(n.upper(), q) for n, q in
                                                       _kq_core.pauli_twirl([("cx", [1, 2])], seed)]


def unbound_records():
    """Raises the internal-error exception from inside a conversion callback."""
    dag = _kq_core.QuantumDAG(1, 0)
    dag.add_gate("rx", [0], ["t"])
    dag.to_gate_records()


class FailsInside:
    __index__ = __float__ = lambda self: unbound_records()  # noqa: E731


@pytest.mark.parametrize("qubits,params", [([0, FailsInside()], []), ([0, 1], [0.5, FailsInside()])])
def test_internal_failure_in_an_element_conversion_ends_the_call(qubits, params):
    # Unconvertible elements read as 0 and 0.0, but an internal failure is never dropped.
    with pytest.raises(BaseException) as info:
        _kq_core.pauli_twirl_circuit(Circuit([Gate("cx", qubits, params)]), 1)
    assert not isinstance(info.value, Exception)
    assert info.value.args == ("Cannot evaluate unbound variable 't'. Call dag.bind() first.",)
