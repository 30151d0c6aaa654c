"""The shared shape of the toolchain classes, shown on StabilizerTableau and PulseSchedule:
argument matching, conversions, read-only attributes and internal failures."""
import pytest

import _kq_core
from _kq_core import PulseSchedule, StabilizerTableau

from helpers import internal_failure


def new_schedule():
    return PulseSchedule("s")


# (call, exception, exact text or None)
REFUSALS = [
    (lambda: new_schedule().play_square(0, 10, qubit=1, amp=0.5), TypeError, None),  # qubit given twice
    (lambda: new_schedule().play_square(0, 10), TypeError, None),
    (lambda: new_schedule().play_square(0, 10, 1.0, 2.0), TypeError, None),
    (lambda: new_schedule().play_square(0, 10, 1.0, color=2), TypeError, None),
    (lambda: new_schedule().duration(1), TypeError, None),
    (lambda: new_schedule().play_square(-1, 10, 1.0), OverflowError, None),
    (lambda: new_schedule().play_square(0, 2**64, 1.0), OverflowError, None),
    (lambda: new_schedule().play_gaussian("a", 10, 1.0, 1.0), TypeError, None),
    (lambda: new_schedule().play_gaussian(0, 10, "wide", 1.0), TypeError, None),
    (lambda: PulseSchedule(5), TypeError, None),
    (lambda: StabilizerTableau(-1), OverflowError, None),
    (lambda: StabilizerTableau(2).sample(-1), OverflowError, None),
    (lambda: StabilizerTableau(2).sample(3, seed=-1), OverflowError, None),
    (lambda: StabilizerTableau(2).apply_gate("H", [-1]), OverflowError, None),
    (lambda: StabilizerTableau(2).pauli_expval([256, 0], [0, 0]), OverflowError, None),
    (lambda: StabilizerTableau(2).pauli_expval("ab", [0, 0]), TypeError,
     "argument 'px': Can't extract `str` to `Vec`"),
    (lambda: StabilizerTableau(2).apply_gate("H", "0"), TypeError, "argument 'qubits': Can't extract `str` to `Vec`"),
    (lambda: StabilizerTableau.from_gate_list(2, "HH"), TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
    (lambda: StabilizerTableau.to_numpy(new_schedule()), TypeError, None),
]


@pytest.mark.parametrize("call,exc,text", REFUSALS)
def test_refusals(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if text is not None:
        assert str(info.value) == text


def test_type_errors_name_their_argument():
    with pytest.raises(TypeError) as info:
        new_schedule().play_square("q", 10, 1.0)
    assert str(info.value).startswith("argument 'qubit': ")
    assert isinstance(info.value.__cause__, TypeError)


def test_keywords_and_static_constructors_on_instances():
    s = new_schedule()
    s.play_square(qubit=3, duration=10, amp=0.5)
    s.play_square(3, amp=0.5, duration=4)
    assert (s.duration(), s.channels()) == (14, ["d3"])
    t = StabilizerTableau(4)
    made = t.from_gate_list(gates=[("X", [0])], n=1)
    assert type(made) is StabilizerTableau and made is not t and (made.n, t.n) == (1, 4)
    assert t.sample(5, None) == {"0000": 5}


def test_read_only_attribute():
    t = StabilizerTableau(3)
    with pytest.raises(AttributeError):
        t.n = 5
    with pytest.raises(AttributeError):
        del t.n
    assert t.n == 3


def test_internal_failure_escapes_except_exception_and_leaves_the_module_usable():
    caught = None
    try:
        try:
            StabilizerTableau(2000)
        except Exception:  # noqa: BLE001
            pytest.fail("the internal failure was caught as an Exception")
    except BaseException as e:  # noqa: BLE001
        caught = e
    assert caught is not None and not isinstance(caught, Exception)
    assert caught.args == ("Tableau supports n ≤ 1024",)
    assert internal_failure(lambda: StabilizerTableau(1025)) == "Tableau supports n ≤ 1024"
    t = StabilizerTableau(2)
    t.apply_gate("X", [1])
    assert t.sample(3, 0) == {"01": 3}
    assert _kq_core.CouplingMap.linear(3).n_edges() == 2


def test_exclusive_borrow_of_mutating_methods():
    t = StabilizerTableau(2)

    class Index:
        def __index__(self):
            t.apply_gate("X", [0])  # re-enters while the outer call holds the tableau
            return 1

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        t.apply_gate("H", [Index()])
    s = new_schedule()

    class Dur:
        def __index__(self):
            s.duration()
            return 1

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        s.play_square(0, Dur(), 1.0)
