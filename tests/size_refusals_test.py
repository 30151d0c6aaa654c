"""Requests whose size is known (or can be estimated) before the work are refused before it,
and running out of memory while a result is built is a MemoryError that says what was built."""
import pytest

from helpers import UNDER_ASAN, run_fresh

BRICKWORK = ("def brickwork(n, depth):\n"
             "    dag = QuantumDAG(n, 0)\n"
             "    for d in range(depth):\n"
             "        for q in range(n): dag.add_gate('ry', [q], [0.3 + 0.01 * (q + d)])\n"
             "        for q in range(d % 2, n - 1, 2): dag.add_gate('cx', [q, q + 1], [])\n"
             "    return dag\n")

# Each runs in a fresh interpreter under an address-space limit of the given GiB above its
# size at the start: without its check, each would work for seconds (or minutes) and only
# then fail, or end the process.
REFUSALS = {
    # S(A) and S(B) of 11 qubits each would take minutes before S(AB) of 22 qubits is refused.
    "mutual_info": (4, "s = QuantumDAG(22, 0).simulate_to_state()\n"
                       "call = lambda: s.mutual_info(list(range(11)), list(range(11, 22)))",
                    MemoryError, r"^partial_trace\(\) reduced density matrix of 22 qubits needs 281474976710656 bytes"),
    # The run's 1 GiB fits the room, the run and its public copy do not.
    "simulate_dm_noisy_state": (1.5, "dag = QuantumDAG(13, 0)\n"
                                     "for q in range(13): dag.add_gate('h', [q], [])\n"
                                     "call = lambda: dag.simulate_dm_noisy_state([])",
                                MemoryError, "^density matrix and its public copy of 13 qubits needs 2147483648 bytes"),
    # Routing on a line, lowering and twirling make millions of gates of 20,000 (over 1 GB).
    "Compiler.compile": (0.5, "import random\n"
                            "rng = random.Random(5)\n"
                            "dag = QuantumDAG(100, 0)\n"
                            "for i in range(10000):\n"
                            "    a, b = rng.sample(range(100), 2)\n"
                            "    dag.add_gate('cx', [a, b], [])\n"
                            "    dag.add_gate('rx', [a], [0.1 * i])\n"
                            "c = Compiler('line', ['CX', 'RZ', 'SX', 'X'], 100, [(q, q + 1) for q in range(99)], 3)\n"
                            "call = lambda: c.compile(dag)",
                         MemoryError, r"on a circuit of \d+ gates \(up to \d+ gates out\) needs \d+ bytes, more than"),
    # 20,000 strings on 12 qubits square to up to 4^12 strings in a map: minutes of work and
    # gigabytes before the process runs out.
    "State.variance": (1, "import random\n"
                          "rng = random.Random(3)\n"
                          "s = QuantumDAG(12, 0).simulate_to_state()\n"
                          "terms = [([rng.randrange(4) for _ in range(12)], 1.0, 0.0) for _ in range(20000)]\n"
                          "call = lambda: s.variance(terms)",
                       MemoryError, r"^variance\(\) squared observable of 20000 terms needs 2818572288 bytes, more than"),
    # The first BLAS call of the process maps OpenBLAS's work buffer; a failed mapping is
    # retried for ever (no return, no Ctrl-C). No LAPACK call has run in this process yet.
    "evolve_mps": (16 / 1024, BRICKWORK + "dag = brickwork(30, 30)\n"
                                          "call = lambda: dag.evolve_mps(64)",
                   MemoryError, "^OpenBLAS work buffer of the MPS engine needs 134217728 bytes, more than"),
    # The state fits, its dense copy for the eigenvalues does not.
    "State.entropy": (0.125, "dag = QuantumDAG(12, 0)\n"
                             "for q in range(12): dag.add_gate('h', [q], [])\n"
                             "s = dag.simulate_to_state(method='density_matrix')\n"
                             "call = lambda: s.entropy()",
                      MemoryError, r"^entropy\(\) copy of the density matrix of 12 qubits needs 268664832 bytes"),
    # Empty bodies in a doubling chain: 2^60 calls asked for, no operation produced.
    "from_qasm2": (1, "text = 'qreg q[1];\\ngate g0 a { }\\n' + ''.join(\n"
                      "    f'gate g{i} a {{ g{i - 1} a; g{i - 1} a; }}\\n' for i in range(1, 60)) + 'g59 q[0];'\n"
                      "call = lambda: QuantumDAG.from_qasm2(text)",
                   ValueError, "^Could not parse QASM: line 62: more than 100000000 gate calls$"),
}


@pytest.mark.skipif(UNDER_ASAN, reason="the address space is the sanitizer's shadow memory")
@pytest.mark.parametrize("name", REFUSALS)
def test_refused_before_the_work(name):
    gib, setup, exc, pattern = REFUSALS[name]
    run_fresh(f"""
import re, resource
from _kq_core import Compiler, QuantumDAG
{setup}
with open("/proc/self/statm") as f:
    size = int(f.read().split()[0]) * resource.getpagesize()
limit = size + int({gib} * (1 << 30))
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    call()
except {exc.__name__} as e:
    assert re.search({pattern!r}, str(e)), str(e)
else:
    raise AssertionError("no refusal")
""")


@pytest.mark.skipif(UNDER_ASAN, reason="the address space is the sanitizer's shadow memory")
def test_calls_that_fit_the_room_keep_their_bits():
    # A variance whose square is bounded well inside the room runs as before. An MPS call
    # that needs no BLAS product still makes OpenBLAS's buffer first, so that a later one
    # under 16 MB of room reuses it (a buffer not made would hang the run till the timeout).
    run_fresh(BRICKWORK + """
import random, resource
from _kq_core import QuantumDAG
def room(extra):
    with open("/proc/self/statm") as f:
        size = int(f.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (size + extra, resource.RLIM_INFINITY))
rng = random.Random(3)
s = QuantumDAG(12, 0).simulate_to_state()
terms = [([rng.randrange(4) for _ in range(12)], 1.0, 0.0) for _ in range(300)]
free = s.variance(terms)
dag = brickwork(30, 30)
one = QuantumDAG(1, 0)
one.add_gate('h', [0], [])
one.evolve_mps(1)
room(64 << 20)
assert s.variance(terms) == free
room(16 << 20)
limited = dag.evolve_mps(64).pauli_expval([3] * 30)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
assert dag.evolve_mps(64).pauli_expval([3] * 30) == limited
""")


@pytest.mark.skipif(UNDER_ASAN, reason="the address space is the sanitizer's shadow memory")
def test_the_guard_keeps_a_tenth_of_the_room():
    # A state of 95% of the room under the limit is refused; the same request with room to
    # spare (found from the refusal's own figure) is not refused by the guard.
    run_fresh("""
        import re, resource
        from _kq_core import QuantumDAG
        def room_for(extra):
            with open("/proc/self/statm") as f:
                size = int(f.read().split()[0]) * resource.getpagesize()
            limit = size + extra
            resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        room_for(1 << 20)
        try:
            QuantumDAG(26, 0).simulate()
        except MemoryError as e:
            needed = int(re.search(r"needs (\\d+) bytes", str(e)).group(1))
        room_for(int(needed / 0.95))
        try:
            QuantumDAG(26, 0).simulate()
        except MemoryError as e:
            assert f"needs {needed} bytes, more than the" in str(e), str(e)
        else:
            raise AssertionError("admitted at 95% of the room")
    """)


@pytest.mark.skipif(UNDER_ASAN, reason="needs the system allocator's failure")
@pytest.mark.parametrize("call,text", [
    # A body that runs out of memory: the call's name when nothing more is known.
    ("_kq_core._testing.buffer('complex128', 2**26)", "out of memory building the result of buffer()"),
    # The Python list of a result that cannot be made.
    ("_kq_core._testing.u64_list([2**40] * 2**22)", "out of memory building the result of u64_list()"),
    # What is being built, with its size.
    ("_kq_core.GateSequence.with_capacity(2, 0, 10**8)",
     "out of memory building a gate sequence of up to 100000000 gates"),
])
def test_running_out_of_memory_is_a_memory_error_with_text(call, text):
    # Under a limit the call cannot meet: the first failure of a thread, a later one and one
    # on a new thread all end in MemoryError, never a dead process or an internal error.
    run_fresh(f"""
        import resource, threading
        import _kq_core
        with open("/proc/self/statm") as f:
            size = int(f.read().split()[0]) * resource.getpagesize()
        limit = size + (160 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        seen = []
        def attempt():
            try:
                {call}
            except MemoryError as e:
                seen.append(str(e))
        attempt()
        attempt()
        t = threading.Thread(target=attempt)
        t.start()
        t.join()
        assert seen == [{text!r}] * 3, seen
    """)
