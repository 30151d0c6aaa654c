"""The single-precision engine from Python: QuantumDAG.simulate_f32 always returns complex64,
QuantumDAG.simulate does when KQ_F32 is exactly "1" at the first call of the process (checked
in fresh interpreters); both stay within single-precision tolerance of the NumPy dense
reference and of the double-precision engine."""
import gc
import json

import numpy as np
import pytest

import _kq_core
from helpers import run_fresh
from simulate_test import random_circuit

QuantumDAG = _kq_core.QuantumDAG


@pytest.mark.parametrize("n,n_gates,seed", [(1, 30, 301), (2, 60, 302), (3, 80, 303), (5, 150, 304),
                                            (7, 200, 305), (12, 150, 306), (17, 120, 307)])
def test_simulate_f32_matches_the_dense_reference(n, n_gates, seed):
    dag, expected = random_circuit(n, n_gates, seed)
    got = dag.simulate_f32()
    assert got.dtype == np.complex64 and got.shape == (2 ** n,)
    np.testing.assert_allclose(got, expected, atol=1e-5, rtol=0)
    np.testing.assert_allclose(got, dag.simulate(), atol=1e-5, rtol=0)


def test_simulate_f32_computes_in_single_precision():
    # A deep circuit: single precision's rounding shows, so its result is not the double result
    # rounded to single precision.
    dag, _ = random_circuit(8, 300, 311)
    single = dag.simulate_f32()
    rounded = dag.simulate().astype(np.complex64)
    assert np.count_nonzero(single != rounded) > len(single) // 4


def test_small_cases():
    empty = QuantumDAG(0, 0).simulate_f32()
    assert empty.dtype == np.complex64 and empty.tolist() == [1 + 0j]
    dag = QuantumDAG(2, 0)
    dag.add_gate("x", [0], [])
    assert dag.simulate_f32().tolist() == [0, 1, 0, 0]


def test_simulate_f32_hands_the_core_buffer_to_numpy():
    live = _kq_core._testing.live_buffers
    dag, _ = random_circuit(5, 30, 321)
    before = live()
    a = dag.simulate_f32()
    assert type(a.base).__name__ == "BufferOwner" and not a.flags.owndata and a.flags.c_contiguous
    assert live() == before + 1
    del a
    gc.collect()
    assert live() == before


def test_simulate_f32_refuses_what_simulate_refuses():
    dag = QuantumDAG(2, 2)
    dag.add_measure(0, 0)
    dag.add_gate("x", [0], [])
    with pytest.raises(ValueError) as single:
        dag.simulate_f32()
    with pytest.raises(ValueError) as double:
        dag.simulate()
    assert str(single.value) == str(double.value)


def test_capacity_overflow_is_an_internal_error():
    dag = QuantumDAG(60, 0)
    dag.add_gate("h", [59], [])
    with pytest.raises(BaseException, match="capacity overflow") as info:
        dag.simulate_f32()
    assert not isinstance(info.value, Exception)


# The switch is read once per process, so every case runs in a fresh interpreter: the value
# of KQ_F32 at the first simulate, then a change that must have no effect.
SWITCH_CHILD = """
import json, os
{set_env}
import numpy as np
import _kq_core
dag = _kq_core.QuantumDAG(3, 0)
dag.add_gate("h", [0], [])
dag.add_gate("cx", [0, 1], [])
dag.add_gate("rx", [2], [0.3])
first = dag.simulate()
os.environ["KQ_F32"] = "0" if first.dtype == np.complex64 else "1"
second = dag.simulate()
single = dag.simulate_f32()
print(json.dumps([str(first.dtype), str(second.dtype), str(single.dtype),
                  bool(np.array_equal(first.view(np.uint8), single.view(np.uint8))) if first.dtype == single.dtype
                  else None]))
"""


@pytest.mark.parametrize("value,single", [("1", True), (None, False), ("", False), ("0", False), ("true", False),
                                          ("1 ", False), (" 1", False), ("01", False)])
def test_kq_f32_switch_is_exactly_one_and_fixed_at_the_first_call(value, single):
    set_env = "os.environ.pop('KQ_F32', None)" if value is None else f"os.environ['KQ_F32'] = {value!r}"
    first, second, explicit, same = json.loads(run_fresh(SWITCH_CHILD.format(set_env=set_env)))
    want = "complex64" if single else "complex128"
    assert first == want and second == want
    assert explicit == "complex64"
    if single:
        assert same  # simulate ran the single-precision engine itself


def test_oversized_single_precision_state_is_a_memory_error():
    n = 44  # 2^44 amplitudes of 8 bytes: 128 TiB, refused before anything is allocated
    dag = QuantumDAG(n, 0)
    dag.add_gate("h", [0], [])
    with pytest.raises(MemoryError) as e:
        dag.simulate_f32()
    assert f"{n} qubits" in str(e.value) and str(8 << n) in str(e.value)
