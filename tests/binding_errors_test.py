"""Error mappings of the call boundary: core errors, internal failures, MethodError."""
import pytest

import _kq_core
from helpers import run_fresh

T = _kq_core._testing


@pytest.mark.parametrize("kind,exc,message", [
    ("value", ValueError, "msg"),
    ("runtime", RuntimeError, "msg"),
    ("type", TypeError, "msg"),
    ("bad_alloc", MemoryError, "out of memory building the result of fail()"),
    ("none", SystemError, "attempted to fetch exception but none was set"),
])
def test_core_errors_map_to_python_exceptions(kind, exc, message):
    with pytest.raises(exc) as info:
        T.fail(kind, "msg")
    assert type(info.value) is exc and str(info.value) == message


def test_method_error_uses_the_host_class():
    from kelquin.utils.exceptions import MethodError
    with pytest.raises(MethodError) as info:
        T.fail("method", "fidelity() requires same number of qubits")
    assert info.value.args == ("fidelity() requires same number of qubits",)


@pytest.mark.parametrize("kind,text", [("internal", "index out of bounds: the len is 2 but the index is 5"),
                                       ("other", "uncaught panic at ffi boundary")])
def test_internal_failures_escape_except_exception(kind, text):
    caught = None
    try:
        try:
            T.fail(kind, "index out of bounds: the len is 2 but the index is 5")
        except Exception:  # noqa: BLE001 - must not catch it
            pytest.fail("an internal failure was caught as an Exception")
    except BaseException as e:  # noqa: BLE001
        caught = e
    cls = type(caught)
    assert cls.__bases__ == (BaseException,)
    assert caught.args == (text,)
    assert "BaseException" in cls.__doc__


def test_internal_failure_coming_back_from_python_continues(capfd):
    def callback():
        T.fail("internal", "inner failure")

    with pytest.raises(BaseException) as info:
        T.call(callback)
    assert info.value.args == ("inner failure",)
    assert not isinstance(info.value, Exception)
    err = capfd.readouterr().err
    assert "internal failure" in err and "Traceback" in err


def test_ordinary_errors_from_callbacks_pass_unchanged():
    def callback():
        raise KeyError("k")

    with pytest.raises(KeyError):
        T.call(callback)


def test_module_stays_usable_after_an_internal_failure():
    with pytest.raises(BaseException):
        T.fail("internal", "x")
    assert _kq_core.gpu_diagnose() == "GPU feature not compiled"


# Fresh interpreters, since the MethodError lookup is made once per process.
# (fake host module source or None for no host, expected output)
HOSTS = [
    (None, "RuntimeError: m1 | RuntimeError: m2"),
    ("class MethodError(Exception):\n    pass\n", "MethodError: m1 | MethodError: m2"),
    ("def MethodError(text):\n    raise LookupError('from host ' + text)\n",
     "LookupError: from host m1 | LookupError: from host m2"),
    ("def MethodError(text):\n    return 5\n",
     "TypeError: exceptions must derive from BaseException | TypeError: exceptions must derive from BaseException"),
    ("", "RuntimeError: m1 | RuntimeError: m2"),  # host module without the class
]


@pytest.mark.parametrize("host_source,expected", HOSTS)
def test_method_error_lookup(tmp_path, host_source, expected):
    extra = []
    if host_source is not None:
        pkg = tmp_path / "kelquin" / "utils"
        pkg.mkdir(parents=True)
        (tmp_path / "kelquin" / "__init__.py").write_text("")
        (pkg / "__init__.py").write_text("")
        (pkg / "exceptions.py").write_text(host_source)
        extra = [str(tmp_path)]
    out = run_fresh("""
        import _kq_core
        seen = []
        for text in ("m1", "m2"):
            try:
                _kq_core._testing.fail("method", text)
            except Exception as e:
                seen.append(f"{type(e).__name__}: {e}")
        print(" | ".join(seen))
    """, host=False, extra_path=extra)
    assert out.strip() == expected


def test_runtime_error_stays_after_the_host_becomes_importable():
    out = run_fresh(f"""
        import sys, _kq_core
        def fail():
            try:
                _kq_core._testing.fail("method", "late")
            except Exception as e:
                return type(e).__name__
        first = fail()
        sys.path.insert(0, {repr(__import__('helpers').HOST_DIR)})
        import kelquin.utils.exceptions
        print(first, fail())
    """, host=False)
    assert out.split() == ["RuntimeError", "RuntimeError"]
