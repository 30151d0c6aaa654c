"""The memory guard against the process's own limits and the circuit tables' guard."""
import pytest

from _kq_core import GateSequence, QuantumDAG
from helpers import UNDER_ASAN, run_fresh


@pytest.mark.skipif(UNDER_ASAN, reason="the address space is the sanitizer's shadow memory")
def test_guard_sees_the_address_space_limit():
    # The machine could hold these; the process may not. Each refusal comes from the
    # guard (its text), before anything is allocated.
    run_fresh("""
        import resource
        import _kq_core
        with open("/proc/self/statm") as f:
            size = int(f.read().split()[0]) * resource.getpagesize()
        limit = size + (1 << 30)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for make in (lambda: _kq_core.QuantumDAG(27, 0).simulate(),
                     lambda: _kq_core.QuantumDAG(10**7, 0)):
            try:
                make()
            except MemoryError as e:
                assert "bytes of memory available" in str(e), str(e)
            else:
                raise AssertionError("no MemoryError")
        small = _kq_core.QuantumDAG(20, 0)
        small.add_gate("h", [0], [])
        assert abs(small.simulate()[0]) ** 2 > 0.49
    """)


@pytest.mark.parametrize("make", [lambda: GateSequence(2**61, 0).to_dag(), lambda: GateSequence(2**31, 0).to_dag(),
                                  lambda: QuantumDAG(2**31, 0), lambda: GateSequence(0, 2**61).to_dag()])
def test_circuit_tables_beyond_any_index_are_a_memory_error(make):
    with pytest.raises(MemoryError, match="classical bits"):
        make()
