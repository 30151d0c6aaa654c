"""Argument matching and conversion texts of the binding layer."""
import numpy as np
import pytest

import _kq_core

T = _kq_core._testing


class Index:
    """An integer-like object (has __index__ only)."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


# (function, args, kwargs, exception, exact message)
MATCHING = [
    (T.optional3, (), {}, TypeError, "optional3() missing 1 required positional argument: 'a'"),
    (T.fail, (), {}, TypeError, "fail() missing 2 required positional arguments: 'kind' and 'message'"),
    (_kq_core.Compiler, (), {}, TypeError,
     "Compiler.__new__() missing 4 required positional arguments: 'name', 'native_gates', 'n_qubits', and "
     "'connectivity'"),
    (_kq_core.QuantumDAG, (1,), {}, TypeError,
     "QuantumDAG.__new__() missing 1 required positional argument: 'n_cbits'"),
    (T.optional3, (1, 2, 3, 4), {}, TypeError, "optional3() takes from 1 to 3 positional arguments but 4 were given"),
    (T.fail, (1, 2, 3), {}, TypeError, "fail() takes 2 positional arguments but 3 were given"),
    (_kq_core.Router, (1, 2), {}, TypeError, "Router.__new__() takes 1 positional arguments but 2 were given"),
    (T.optional3, (1,), {"d": 2}, TypeError, "optional3() got an unexpected keyword argument 'd'"),
    (T.optional3, (1,), {"a": 2}, TypeError, "optional3() got multiple values for argument 'a'"),
    (_kq_core.QuantumDAG, (1,), {"n_qubits": 2}, TypeError,
     "QuantumDAG.__new__() got multiple values for argument 'n_qubits'"),
    (_kq_core.hamiltonian_expval, (), {"sv": 1, "term": 2}, TypeError,
     "hamiltonian_expval() got an unexpected keyword argument 'term'"),
]


@pytest.mark.parametrize("fn,args,kwargs,exc,message", MATCHING)
def test_argument_matching_texts(fn, args, kwargs, exc, message):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


def test_keywords_fill_parameters_in_any_order():
    assert T.optional3(c=5, a=1) == (1, None, 5)
    assert T.optional3(1, c=9, b=4) == (1, 4, 9)


# (converter, value, exception, exact message or None for CPython's own text)
CONVERSIONS = [
    (T.u64, "3", TypeError, "argument 'value': 'str' object cannot be interpreted as an integer"),
    (T.u64, 1.5, TypeError, "argument 'value': 'float' object cannot be interpreted as an integer"),
    (T.u64, -1, OverflowError, "can't convert negative int to unsigned"),
    (T.u64, 2**64, OverflowError, None),
    (T.u32, 2**32, OverflowError, "out of range integral type conversion attempted"),
    (T.byte, 256, OverflowError, "out of range integral type conversion attempted"),
    (T.byte, -1, OverflowError, "out of range integral type conversion attempted"),
    (T.byte, 2**31 - 1, OverflowError, "out of range integral type conversion attempted"),
    (T.byte, 2**31, OverflowError, "Python int too large to convert to C long"),
    (T.byte, -2**31 - 1, OverflowError, "Python int too large to convert to C long"),
    (T.byte, 2**70, OverflowError, "Python int too large to convert to C long"),
    (T.byte, "a", TypeError, "argument 'value': 'str' object cannot be interpreted as an integer"),
    (T.f64, "1.0", TypeError, "argument 'value': must be real number, not str"),
    (T.f64, None, TypeError, "argument 'value': must be real number, not NoneType"),
    (T.text, 3, TypeError, "argument 'value': 'int' object cannot be converted to 'str'"),
    (T.text, "\ud800", UnicodeEncodeError, None),
    (T.flag, 1, TypeError, "argument 'value': 'int' object cannot be converted to 'bool'"),
    (T.u64_list, "abc", TypeError, "argument 'value': Can't extract `str` to `Vec`"),
    (T.u64_list, 5, TypeError, "argument 'value': 'int' object cannot be converted to 'Sequence'"),
    (T.u64_list, {1, 2}, TypeError, "argument 'value': 'set' object cannot be converted to 'Sequence'"),
    (T.u64_list, [1, "x"], TypeError, "argument 'value': 'str' object cannot be interpreted as an integer"),
    (T.u64_list, [1, -2], OverflowError, "can't convert negative int to unsigned"),
    (T.pair, ["a", 1], TypeError, "argument 'value': 'list' object cannot be converted to 'tuple'"),
    (T.pair, ("a",), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (T.pair, ("a", 1, 2), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (T.dict, [("a", 1.0)], TypeError, "argument 'value': 'list' object cannot be converted to 'dict'"),
    (T.dict, {1: 1.0}, TypeError, "argument 'value': 'int' object cannot be converted to 'str'"),
    (T.toolchain.pair, ("a",), TypeError, "argument 'value': expected tuple of length 2, but got tuple of length 1"),
    (T.toolchain.u64_list, "abc", TypeError, "argument 'value': Can't extract `str` to `Vec`"),
]


@pytest.mark.parametrize("fn,value,exc,message", CONVERSIONS)
def test_conversion_failures(fn, value, exc, message):
    with pytest.raises(exc) as info:
        fn(value)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


# (converter, value, expected result)
ACCEPTED = [
    (T.u64, 2**64 - 1, 2**64 - 1),
    (T.u64, Index(7), 7),
    (T.u64, True, 1),
    (T.byte, Index(255), 255),
    (T.byte, 0, 0),
    (T.f64, 3, 3.0),
    (T.f64, Floaty(), 2.5),
    (T.f64, Index(4), 4.0),
    (T.text, "h\u00e9", "h\u00e9"),
    (T.u64_list, (1, 2), [1, 2]),
    (T.u64_list, range(3), [0, 1, 2]),
    (T.u64_list, np.array([4, 5]), [4, 5]),
    (T.pair, ("q", Index(3)), ("q", 3)),
    (T.dict, {"a": 1, "b": 0.5}, {"a": 1.0, "b": 0.5}),
    (T.nullable, None, None),
    (T.nullable, 3, 3),
]


@pytest.mark.parametrize("fn,value,expected", ACCEPTED)
def test_accepted_values(fn, value, expected):
    result = fn(value)
    assert result == expected and type(result) is type(expected)


class BrokenLength(list):
    def __len__(self):
        raise RuntimeError("no length")


def test_a_failing_length_query_only_loses_the_reservation():
    assert T.u64_list(BrokenLength([1, 2, 3])) == [1, 2, 3]


def test_an_internal_failure_in_the_length_query_is_not_ignored():
    class FailingLength(list):
        def __len__(self):
            T.fail("internal", "from len")

    with pytest.raises(BaseException) as info:
        T.u64_list(FailingLength([1]))
    assert info.value.args == ("from len",) and not isinstance(info.value, Exception)


class BoastfulLength(list):
    def __len__(self):
        return 2**60


def test_a_huge_reported_length_is_not_reserved():
    assert T.u64_list(BoastfulLength([1, 2, 3])) == [1, 2, 3]


def test_type_errors_get_the_prefix_and_keep_the_cause():
    class Bad:
        def __index__(self):
            try:
                raise KeyError("root")
            except KeyError as root:
                raise TypeError("inner") from root

    # Circuit conventions carry over the first error's cause ...
    with pytest.raises(TypeError) as info:
        T.u64(Bad())
    assert str(info.value) == "argument 'value': inner"
    assert isinstance(info.value.__cause__, KeyError)
    # ... the toolchain conventions make the first error the cause.
    with pytest.raises(TypeError) as info:
        T.toolchain.u64_list([Bad()])
    assert str(info.value) == "argument 'value': inner"
    assert type(info.value.__cause__) is TypeError and str(info.value.__cause__) == "inner"


# None for an optional parameter: (function, args, expected or exception)
NONE_CASES = [
    (T.optional3, (1, None), (1, None, 7)),  # default None: None counts as absent
    (T.optional3, (1, None, None), TypeError),  # default 7: None converts like any value
    (T.toolchain.optional3, (1, None, None), (1, None, 7)),  # toolchain: None is always absent
    (T.toolchain.optional3, (1, 2), (1, 2, 7)),
]


@pytest.mark.parametrize("fn,args,expected", NONE_CASES)
def test_none_for_optional_parameters(fn, args, expected):
    if expected is TypeError:
        with pytest.raises(TypeError, match="^argument 'c': 'NoneType' object cannot be interpreted as an integer$"):
            fn(*args)
    else:
        assert fn(*args) == expected


# The observable argument: (terms, expected echo or (exception, message))
OBSERVABLES = [
    ([], []),
    ([([], 1.0, 0.0)], [([], 1.0, 0.0)]),
    (((b"\x01\x03", 2, -1.5),), [([1, 3], 2.0, -1.5)]),
    ([([0, 1, 2, 3, 255], 0.5, 0.0)], [([0, 1, 2, 3, 255], 0.5, 0.0)]),
    ([([256], 1.0, 0.0)], (OverflowError, "out of range integral type conversion attempted")),
    ([([1], 1.0)], (ValueError, "expected tuple of length 3, but got tuple of length 2")),
    ("XZ", (TypeError, "argument 'terms': Can't extract `str` to `Vec`")),
    ([("XZ", 1.0, 0.0)], (TypeError, "argument 'terms': Can't extract `str` to `Vec`")),
    ([[[1], 1.0, 0.0]], (TypeError, "argument 'terms': 'list' object cannot be converted to 'tuple'")),
    ([([1], "a", 0.0)], (TypeError, "argument 'terms': must be real number, not str")),
]


@pytest.mark.parametrize("terms,expected", OBSERVABLES)
def test_observable_argument(terms, expected):
    if isinstance(expected, tuple):
        exc, message = expected
        with pytest.raises(exc) as info:
            T.observable(terms)
        assert type(info.value) is exc and str(info.value) == message
    else:
        assert T.observable(terms) == [tuple(t) for t in expected]


def test_methods_without_parameters_refuse_arguments():
    with pytest.raises(TypeError):
        _kq_core.rss_bytes(1)
    with pytest.raises(TypeError):
        T.Cell(1.0).get(2)
