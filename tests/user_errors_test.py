"""What users can catch: the exception class of each argument error, lenient conversions
that still let interrupts through, bounded messages and arrays at odd offsets."""
import numpy as np
import pytest

import _kq_core
from _kq_core import GateSequence, QuantumDAG
from helpers import Circuit, Gate, internal_failure

INTERNAL = "internal"  # the binding layer's internal error, deliberately not an Exception


def dag(n=2, c=1):
    return QuantumDAG(n, c)


def unbound():
    d = dag()
    d.add_gate("rx", [0], ["theta"])
    return d


def custom():
    s = GateSequence(1, 0)
    s.add_gate("hh", [0], [])
    return s.to_dag()


# (case, call, exception class or INTERNAL)
ERRORS = [
    ("unknown gate", lambda: dag().add_gate("nope", [0], []), ValueError),
    ("wrong arity", lambda: dag().add_gate("cx", [0], []), ValueError),
    ("unitary not square", lambda: dag().add_unitary([0], np.ones((2, 3), complex)), ValueError),
    ("custom operation", lambda: custom().simulate_dynamic(1, 1), ValueError),
    ("pauli string too long", lambda: dag().simulate_pauli_expval_batch([[0, 1, 2]]), ValueError),
    ("state not finite", lambda: nan_state().simulate_and_sample(1, 1), ValueError),
    ("mps state not finite", lambda: nan_state().simulate_mps_pauli_expval(2, [3]), ValueError),
    ("mps custom operation", lambda: custom().sample_mps(2, 1, 1), ValueError),
    ("qubits not a sequence", lambda: dag().add_gate("h", 3, []), TypeError),
    ("values not a dict", lambda: unbound().bind(3), TypeError),
    ("statevector of the wrong dtype", lambda: _kq_core.hamiltonian_expval(np.zeros(4), []), TypeError),
    ("negative count", lambda: QuantumDAG(-1, 0), OverflowError),
    ("negative shots", lambda: dag().simulate_and_sample(-1, 0), OverflowError),
    ("gpu device", lambda: dag().simulate_on("gpu"), RuntimeError),
    ("unknown device", lambda: dag().simulate_on("tpu"), RuntimeError),
    ("state beyond memory", lambda: QuantumDAG(50, 0).simulate(), MemoryError),
    ("circuit beyond any index", lambda: GateSequence(2**61, 0).to_dag(), MemoryError),
    ("host circuit without gates", lambda: _kq_core.pauli_twirl_circuit(object(), 1), AttributeError),
    # The Parts stop these calls with the internal error.
    ("qubit out of range", lambda: dag().add_gate("h", [5], []), INTERNAL),
    ("repeated qubit", lambda: dag().add_gate("cx", [0, 0], []), INTERNAL),
    ("classical bit out of range", lambda: dag().add_measure(0, 5), INTERNAL),
    ("unbound variable", lambda: unbound().simulate(), INTERNAL),
    ("capacity", lambda: QuantumDAG(64, 0).simulate(), INTERNAL),
    ("mps pauli string too long", lambda: dag().simulate_mps_pauli_expval(2, [0, 0, 3]), INTERNAL),
]


def nan_state():
    d = dag()
    d.add_gate("rx", [0], [float("nan")])
    return d


@pytest.mark.parametrize("case,call,kind", ERRORS, ids=[e[0] for e in ERRORS])
def test_each_user_error_has_its_exception_class(case, call, kind):
    if kind is INTERNAL:
        assert internal_failure(call)
        return
    with pytest.raises(kind) as info:
        call()
    assert type(info.value) is kind and isinstance(info.value, Exception)


def raising(exc):
    class Param:
        def __float__(self):
            raise exc

        def __index__(self):
            raise exc
    return Param()


def lenient_reads(value):
    """Calls whose conversions turn an unreadable number into 0 instead of failing."""
    return {
        "add_gate parameter": lambda: dag().add_gate("rx", [0], [value]),
        "twirl parameter": lambda: _kq_core.pauli_twirl_circuit(Circuit([Gate("rx", [0], [value])]), 1),
        "twirl qubit": lambda: _kq_core.pauli_twirl_circuit(Circuit([Gate("x", [value], [])]), 1),
    }


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit, MemoryError])
def test_lenient_conversions_let_interrupts_and_fatal_errors_through(exc):
    for name, call in lenient_reads(raising(exc("from the argument"))).items():
        with pytest.raises(exc, match="from the argument"):
            call()


@pytest.mark.parametrize("exc", [ValueError, TypeError, ArithmeticError, LookupError])
def test_lenient_conversions_still_read_ordinary_failures_as_zero(exc):
    calls = lenient_reads(raising(exc("unreadable")))
    calls["add_gate parameter"]()
    assert _kq_core.pauli_twirl_circuit(Circuit([Gate("rx", [0], [raising(exc())])]), 1) == [("RX", [0], [0.0])]
    assert _kq_core.pauli_twirl_circuit(Circuit([Gate("x", [raising(exc())], [])]), 1) == [("X", [0], [])]


def test_messages_name_operations_in_bounded_form():
    d = QuantumDAG(13, 0)
    text = internal_failure(lambda: d.add_unitary(list(range(11)) + [0], np.eye(4096, dtype=complex)))
    assert text == "Duplicate qubit index 0 in gate Unitary(4096x4096)"

    s = GateSequence(20, 0)
    s.add_gate("y" * 100_000, list(range(20)), [1.0] * 1000)
    with pytest.raises(ValueError) as info:
        s.to_dag().simulate()
    assert len(str(info.value)) < 400 and "... (4 more)]" in str(info.value)
    with pytest.raises(ValueError) as info:
        QuantumDAG(1, 0).add_gate("z" * 100_000, [0], [])
    assert len(str(info.value)) < 300


def test_arrays_at_a_byte_offset_are_read_as_their_values():
    rng = np.random.default_rng(4)
    sv = rng.normal(size=8) + 1j * rng.normal(size=8)
    raw = np.zeros(sv.nbytes + 1, dtype=np.uint8)
    shifted = raw[1:].view(np.complex128)
    shifted[:] = sv
    assert shifted.ctypes.data % 8 != 0
    terms = [([1, 2, 3], 0.5, 0.0), ([3, 0, 1], -1.0, 0.25)]
    assert _kq_core.hamiltonian_expval(shifted, terms) == _kq_core.hamiltonian_expval(sv, terms)
