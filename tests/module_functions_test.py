"""Module functions: GPU queries, rss_bytes and the argument side of the twirls."""
import pytest

import _kq_core
from helpers import Circuit, Gate


def test_gpu_queries():
    assert _kq_core.gpu_available() is False
    assert _kq_core.QuantumDAG.gpu_available() is False
    assert _kq_core.gpu_diagnose() == "GPU feature not compiled"


def test_rss_bytes_grows_with_a_large_allocation():
    before = _kq_core.rss_bytes()
    assert type(before) is int and before > 0
    block = bytearray(64 * 1024 * 1024)
    block[::4096] = b"x" * len(block[::4096])  # touch every page
    assert _kq_core.rss_bytes() > before + 32 * 1024 * 1024


# (gates, seed, exception, message or None)
TWIRL_ARGUMENTS = [
    ("cx", 1, TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
    (5, 1, TypeError, "argument 'gates': 'int' object cannot be converted to 'Sequence'"),
    ([["cx", [0, 1]]], 1, TypeError, "argument 'gates': 'list' object cannot be converted to 'tuple'"),
    ([("cx", [0, 1], [])], 1, ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ([("cx", "01")], 1, TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
    ([("cx", [0, -1])], 1, OverflowError, None),
    ([("cx", [0, 1])], -1, OverflowError, None),
    ([("cx", [0, 1])], "1", TypeError, "argument 'seed': 'str' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("gates,seed,exc,message", TWIRL_ARGUMENTS)
def test_pauli_twirl_arguments(gates, seed, exc, message):
    with pytest.raises(exc) as info:
        _kq_core.pauli_twirl(gates, seed)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


class NoName:
    qubits, params = [], []

    @property
    def name(self):
        raise KeyError("host failure")


# (circuit, exception, message)
CIRCUIT_ERRORS = [
    (object(), AttributeError, None),
    (Circuit(()), TypeError, "'tuple' object cannot be converted to 'list'"),
    (Circuit([Gate("cx", (0, 1), [])]), TypeError, "'tuple' object cannot be converted to 'list'"),
    (Circuit([Gate("rx", [0], (0.5,))]), TypeError, "'tuple' object cannot be converted to 'list'"),
    (Circuit([NoName()]), KeyError, None),
]


@pytest.mark.parametrize("circuit,exc,message", CIRCUIT_ERRORS)
def test_pauli_twirl_circuit_reading_failures_are_raised(circuit, exc, message):
    with pytest.raises(exc) as info:
        _kq_core.pauli_twirl_circuit(circuit, 1)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


class Growing(list):
    """A list whose elements append to it while being converted."""


class AppendOnIndex:
    def __init__(self, target, value):
        self.target, self.value = target, value

    def __index__(self):
        self.target.append(99)
        return self.value


def test_host_gate_records_are_read_from_attributes():
    qubits = Growing()
    qubits.extend([AppendOnIndex(qubits, 4), 5])
    circuit = Circuit([
        Gate("cx", [0, 1], []),
        Gate(5, ["a", 2], [None, 0.25, "x", 1]),
        Gate("stra\u00dfe", [], []),  # full Unicode upper-casing
        Gate("rz", qubits, [0.5]),  # items appended meanwhile are not visited
    ])
    assert _kq_core._testing.host_gates(circuit) == [
        ("CX", [0, 1], []),
        ("5", [0, 2], [0.0, 0.25, 0.0, 1.0]),
        ("STRASSE", [], []),
        ("RZ", [4, 5], [0.5]),
    ]
    assert circuit._gates[0].name == "cx"  # nothing is written back


def test_host_gate_names_use_str_of_other_objects():
    class Name:
        def __str__(self):
            return "ry"

    class BadName:
        def __str__(self):
            raise ValueError("no text")

    assert _kq_core._testing.host_gates(Circuit([Gate(Name(), [0], [])])) == [("RY", [0], [])]
    with pytest.raises(ValueError, match="no text"):
        _kq_core._testing.host_gates(Circuit([Gate(BadName(), [0], [])]))
