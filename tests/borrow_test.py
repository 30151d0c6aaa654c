"""Receiver borrowing, class-typed arguments and the class slots, on the test class
Cell, which is built by the same declarative machinery as the module's classes."""
import pytest

import _kq_core

Cell = _kq_core._testing.Cell


class Callback:
    """A number whose conversion runs `action` first (re-entering the module)."""

    def __init__(self, action, value=1.0):
        self.action = action
        self.value = value

    def __float__(self):
        self.action()
        return self.value


# (outer call on the cell, inner call made from the argument's __float__, inner error)
REENTRY = [
    (lambda c, x: c.set(x), lambda c: c.get(), "Already mutably borrowed"),
    (lambda c, x: c.set(x), lambda c: c.value, "Already mutably borrowed"),
    (lambda c, x: c.set(x), lambda c: repr(c), "Already mutably borrowed"),
    (lambda c, x: c.set(x), lambda c: len(c), "Already mutably borrowed"),
    (lambda c, x: c.set(x), lambda c: c.set(3.0), "Already borrowed"),
    (lambda c, x: c.plus(x), lambda c: c.set(3.0), "Already borrowed"),
]


@pytest.mark.parametrize("outer,inner,message", REENTRY)
def test_reentrant_calls_meet_the_borrow(outer, inner, message):
    cell = Cell(2.0)
    seen = []

    def action():
        try:
            inner(cell)
        except RuntimeError as e:
            seen.append(str(e))

    outer(cell, Callback(action))
    assert seen == [message]
    # Every borrow was released: the cell is usable both ways afterwards.
    cell.set(5.0)
    assert cell.get() == 5.0


def test_shared_borrows_nest():
    cell = Cell(2.0)
    inner = []
    assert cell.plus(Callback(lambda: inner.append(cell.plus(1.0)))) == 3.0
    assert inner == [3.0]


def test_failed_conversion_releases_the_exclusive_borrow():
    cell = Cell(1.0)
    with pytest.raises(TypeError, match="^argument 'value': must be real number, not str$"):
        cell.set("x")
    with pytest.raises(ZeroDivisionError):
        cell.set(Callback(lambda: 1 / 0))
    cell.set(4.0)
    assert cell.value == 4.0


def test_class_typed_argument_is_checked_and_borrowed():
    a, b = Cell(1.0), Cell(2.0)
    assert a.sum(b) == 3.0 and a.sum(a) == 2.0
    with pytest.raises(TypeError, match="^argument 'other': 'float' object cannot be converted to 'Cell'$"):
        a.sum(1.0)
    seen = []

    def action():
        try:
            a.sum(b)
        except RuntimeError as e:
            seen.append(str(e))

    b.set(Callback(action))  # while b is exclusively borrowed, borrowing it shared fails unprefixed
    assert seen == ["Already mutably borrowed"]


def test_slots_getters_and_new_instances():
    cell = Cell(value=3.0)
    assert repr(cell) == "Cell(value=3)" and len(cell) == 3 and cell.value == 3.0
    with pytest.raises(AttributeError):
        cell.value = 1.0
    copy = cell.copy()
    assert type(copy) is Cell and copy is not cell
    copy.set(7.0)
    assert cell.get() == 3.0 and copy.get() == 7.0
    assert Cell.make(2.0).get() == 2.0 and cell.make(1.0).get() == 1.0  # static: also on an instance
    assert Cell.set.__text_signature__ == "($self, value)"
    assert Cell.get.__text_signature__ == "($self)"
    assert Cell.make.__text_signature__ == "(value)"
    assert Cell.__text_signature__ == "(value)"


def test_internal_failure_releases_the_borrow():
    cell = Cell(1.0)
    with pytest.raises(BaseException) as info:
        cell.explode("stopped")
    assert info.value.args == ("stopped",) and not isinstance(info.value, Exception)
    assert cell.get() == -1.0  # usable, holding what the body had reached
    cell.set(2.0)
    assert cell.value == 2.0
