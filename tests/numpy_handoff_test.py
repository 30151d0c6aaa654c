"""The NumPy hand-off of core buffers and array arguments read in place."""
import gc

import numpy as np
import pytest

import _kq_core

T = _kq_core._testing

KINDS = [("complex128", np.complex128, lambda n: np.arange(n) * (1 + 0.5j)),
         ("complex64", np.complex64, lambda n: np.arange(n) * (1 + 0.5j)),
         ("float64", np.float64, lambda n: np.arange(n, dtype=float)),
         ("uint8", np.uint8, lambda n: np.arange(n) % 256)]


@pytest.mark.parametrize("kind,dtype,values", KINDS)
@pytest.mark.parametrize("n", [0, 1, 300])
def test_hand_off_makes_a_writeable_view_owned_by_a_buffer_owner(kind, dtype, values, n):
    before = T.live_buffers()
    a = T.buffer(kind, n)
    assert type(a) is np.ndarray and a.dtype == dtype and a.shape == (n,)
    assert type(a.base).__name__ == "BufferOwner"
    assert not a.flags.owndata and a.flags.writeable and a.flags.c_contiguous
    np.testing.assert_array_equal(a, values(n).astype(dtype))
    assert T.live_buffers() == before + 1
    del a
    gc.collect()
    assert T.live_buffers() == before


def test_views_keep_the_buffer_alive():
    before = T.live_buffers()
    a = T.buffer("float64", 10)
    view = a[2:5]
    a[3] = 42.0  # writes land in the core buffer the view shares
    del a
    assert T.live_buffers() == before + 1
    np.testing.assert_array_equal(view, [2.0, 42.0, 4.0])
    del view
    assert T.live_buffers() == before


def test_reshaped_hand_off_shares_the_buffer():
    before = T.live_buffers()
    m = T.bits(2, 3)
    assert m.shape == (2, 3) and m.dtype == np.uint8 and m.flags.c_contiguous
    np.testing.assert_array_equal(m, [[0, 1, 2], [3, 4, 5]])
    assert type(m.base.base).__name__ == "BufferOwner"
    del m
    assert T.live_buffers() == before


@pytest.mark.parametrize("rows,expected", [
    ([[1, 2], [3, 4]], np.array([[1.0, 2.0], [3.0, 4.0]])),
    ([], np.zeros((0, 0))),
    ([[1, 2], [3]], "row 1 has length 1, expected 2"),
])
def test_rows_make_a_float64_array(rows, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            T.rows(rows)
    else:
        a = T.rows(rows)
        assert a.dtype == np.float64 and a.flags.owndata
        np.testing.assert_array_equal(a, expected)


def test_array_arguments_are_read_in_place():
    a = np.arange(4) * (1 - 2j)
    assert T.read_complex(a) == list(a)
    ro = a.copy()
    ro.flags.writeable = False
    assert T.read_complex(ro) == list(a)  # read-only arrays are fine: nothing is written
    assert T.read_complex(np.asfortranarray(a)) == list(a)

    class Sub(np.ndarray):
        pass

    assert T.read_complex(a.view(Sub)) == list(a)
    with pytest.raises(ValueError, match="^The given array is not contiguous$"):
        T.read_complex(a[::2])
    assert a.tolist() == (np.arange(4) * (1 - 2j)).tolist()


@pytest.mark.parametrize("value", [np.zeros((2, 2), complex), np.zeros(2, np.complex64), np.zeros(2),
                                   [0j, 1j], np.complex128(1)])
def test_array_arguments_of_the_wrong_kind(value):
    with pytest.raises(TypeError, match=r"^argument 'a': '\w+' object cannot be converted to "
                                        r"'ndarray\[complex128, ndim=1\]'$"):
        T.read_complex(value)


def test_only_dtypes_numpy_deems_equivalent_are_accepted():
    assert T.read_complex(np.zeros(2, dtype=np.dtype("<c16"))) == [0j, 0j]
    with pytest.raises(TypeError):
        T.read_complex(np.zeros(2, dtype=np.dtype(">c16")))


# Fresh interpreters, since the NumPy C API table is taken once per process.
# (major version NumPy reports, module the capsule is read from, whether it holds one, expected output)
CAPSULE_SOURCES = [
    (2, "numpy._core.multiarray", True, "['_ARRAY_API'] ok ok"),
    (1, "numpy.core.multiarray", True, "['_ARRAY_API'] ok ok"),
    (2, "numpy._core.multiarray", False, "['_ARRAY_API'] Failed to access NumPy array API capsule"),
]


@pytest.mark.parametrize("major,source,present,expected", CAPSULE_SOURCES)
def test_api_capsule_is_taken_by_numpy_major_version(major, source, present, expected):
    from helpers import run_fresh
    out = run_fresh(f"""
        import sys, types
        import numpy as np
        import _kq_core
        capsule = np._core.multiarray._ARRAY_API
        asked = []
        source = types.ModuleType({source!r})
        def __getattr__(name):
            asked.append(name)
            if name == "_ARRAY_API" and {present!r}:
                return capsule
            raise AttributeError(name)
        source.__getattr__ = __getattr__
        sys.modules[{source!r}] = source
        np.lib.NumpyVersion = lambda text: types.SimpleNamespace(major={major!r})
        results = []
        for _ in range(2):
            try:
                _kq_core._testing.buffer("float64", 3)
                results.append("ok")
            except BaseException as e:
                results.append(str(e))
                break
        print(asked, *results)
    """)
    assert out.strip() == expected
