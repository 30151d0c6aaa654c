"""Ctrl-C stops long runs: each loop whose length the caller chooses looks for signals."""
import subprocess
import sys
import textwrap

import pytest

from helpers import interrupt_child

# Each call would run for hours, or for far longer than the signal takes to come (the
# stabilizer, routing and compile inputs stay small enough for a test and run for tens of
# seconds; the reduced states of a 26-qubit state (1 GiB), the large coupling maps and the
# JSON text of 3·10^6 gates take seconds).
LONG_CALLS = {
    "simulate_and_sample": "dag = QuantumDAG(1, 0); dag.add_gate('h', [0], [])\n"
                           "call = lambda: dag.simulate_and_sample(2**63, 1)",
    "simulate_dynamic": "dag = QuantumDAG(2, 2); dag.add_gate('h', [0], []); dag.add_measure(0, 0)\n"
                        "dag.add_gate_cond('x', [1], [], 0, 1)\n"
                        "call = lambda: dag.simulate_dynamic(10**12, 1)",
    "to_unitary": "dag = QuantumDAG(12, 0)\n"
                  "for i in range(4000): dag.add_gate('rx', [i % 12], [0.1 * i])\n"
                  "call = lambda: dag.to_unitary()",
    "StabilizerTableau.sample": "from _kq_core import StabilizerTableau\n"
                                "t = StabilizerTableau(12); [t.apply_gate('H', [q]) for q in range(12)]\n"
                                "call = lambda: t.sample(2**62, 1)",
    "simulate_dm": "dag = QuantumDAG(9, 0)\n"
                   "for i in range(50000): dag.add_gate('rx', [i % 9], [0.1 * i])\n"
                   "call = lambda: dag.simulate_dm()",
    "simulate_dm_noisy": "dag = QuantumDAG(9, 0)\n"
                         "for i in range(50000): dag.add_gate('cz', [i % 9, (i + 1) % 9], [])\n"
                         "call = lambda: dag.simulate_dm_noisy([(0, [1, 0, 0, 0, 0, 0, 1, 0])])",
    # 2^26 - 1 inlined calls of gates that add no operation, each call evaluating a long
    # argument expression: a short text that stays under the parser's call and operation caps.
    "from_qasm2": "e = '+'.join(['t'] * 1000)\n"
                  "text = 'qreg q[1];\\ngate g0(t) a { }\\n' + ''.join(\n"
                  "    f'gate g{i}(t) a {{ g{i - 1}({e}) a; g{i - 1}({e}) a; }}\\n' for i in range(1, 26)) + 'g25(0.5) q[0];'\n"
                  "call = lambda: QuantumDAG.from_qasm2(text)",
    "sample_mps": "dag = QuantumDAG(4, 0)\n"
                  "for q in range(4): dag.add_gate('h', [q], [])\n"
                  "call = lambda: dag.sample_mps(4, 2**63, 1)",
    "StabilizerTableau.from_gate_list": """
        from _kq_core import StabilizerTableau
        gates = [('CX', [0, 1])] * 3_000_000
        call = lambda: StabilizerTableau.from_gate_list(1024, gates)
    """,
    "State.expectation": """
        dag = QuantumDAG(20, 0)
        for q in range(20): dag.add_gate('h', [q], [])
        state = dag.simulate_to_state('statevector')
        call = lambda: state.expectation([([1] * 20, 1.0, 0.0)] * 10**5)
        def after(): assert abs(state.expectation([([1] * 20, 1.0, 0.0)]) - 1.0) < 1e-9
    """,
    # H^2 of 3·10^4 strings: 9·10^8 products, all the identity.
    "State.variance": """
        dag = QuantumDAG(20, 0)
        for q in range(20): dag.add_gate('h', [q], [])
        state = dag.simulate_to_state('statevector')
        call = lambda: state.variance([([1] * 20, 1.0, 0.0)] * 3 * 10**4)
    """,
    "State.expectation, stabilizer": """
        dag = QuantumDAG(1000, 0); dag.add_gate('h', [0], [])
        state = dag.simulate_to_state('stabilizer')
        call = lambda: state.expectation([([3], 1.0, 0.0)] * 10**6)
        def after(): assert state.expectation([([1], 1.0, 0.0)]) == 1.0
    """,
    "State.qfim": """
        dag = QuantumDAG(12, 0)
        for i in range(2000): dag.add_gate('rx', [i % 12], [f'p{i}'])
        values = {f'p{i}': 0.1 for i in range(2000)}
        state = dag.bind(values).simulate_to_state('statevector')
        call = lambda: state.qfim(dag, values)
    """,
    "State.entropy, density matrix": """
        dag = QuantumDAG(12, 0)
        for q in range(12): dag.add_gate('ry', [q], [0.3 + q])
        for q in range(11): dag.add_gate('cx', [q, q + 1], [])
        state = dag.simulate_to_state('density_matrix')
        call = lambda: state.entropy()
        def after(): assert abs(state.purity() - 1.0) < 1e-9
    """,
    "hamiltonian_expval": """
        import numpy as np
        from _kq_core import hamiltonian_expval
        sv = np.full(2**20, 2**-10, dtype=complex)
        call = lambda: hamiltonian_expval(sv, [([1] * 20, 1.0, 0.0)] * 10**4)
    """,
    # Complete bipartite: no shortcut, one search over 4.5 million directed links per qubit.
    "CouplingMap.from_edges": """
        from _kq_core import CouplingMap
        edges = [(a, b) for a in range(1500) for b in range(1500, 3000)]
        call = lambda: CouplingMap.from_edges(3000, edges)
    """,
    # A 13-qubit reduced state of 26: the Hermitian square of a 2^13 x 2^13 matrix.
    "State.partial_trace": """
        dag = QuantumDAG(26, 0); dag.add_gate('h', [0], [])
        for q in range(25): dag.add_gate('cx', [q, q + 1], [])
        state = dag.simulate_to_state('statevector')
        call = lambda: state.partial_trace(list(range(0, 26, 2)))
        def after(): assert abs(state.partial_trace([0]).purity() - 0.5) < 1e-9
    """,
    "State.mutual_info": """
        import math
        dag = QuantumDAG(26, 0); dag.add_gate('h', [0], [])
        for q in range(25): dag.add_gate('cx', [q, q + 1], [])
        state = dag.simulate_to_state('statevector')
        call = lambda: state.mutual_info(list(range(6)), list(range(6, 13)))
        def after(): assert abs(state.mutual_info([0], [1]) - math.log(2)) < 1e-9
    """,
    # 22500 qubits: a hop matrix of 4 GB, written a row per search.
    "CouplingMap.grid": """
        from _kq_core import CouplingMap
        call = lambda: CouplingMap.grid(150, 150)
        def after(): assert CouplingMap.grid(2, 3).distance(0, 5) == 3
    """,
    "CouplingMap.from_edges, sparse": """
        import random
        from _kq_core import CouplingMap
        rng = random.Random(3)
        edges = [tuple(rng.sample(range(20000), 2)) for _ in range(40000)]
        call = lambda: CouplingMap.from_edges(20000, edges)
        def after(): assert CouplingMap.from_edges(3, [(0, 1), (1, 2)]).distance(0, 2) == 2
    """,
    "QuantumDAG.to_json": """
        from _kq_core import GateSequence
        seq = GateSequence(20, 0)
        seq.extend([('rz', [q], [0.1]) for q in range(20)] * 150_000)
        dag = seq.to_dag()
        call = lambda: dag.to_json()
        def after(): assert dag.gate_count() == 3_000_000; QuantumDAG.from_json(QuantumDAG(1, 0).to_json())
    """,
    "Router.route": """
        import random
        from _kq_core import CouplingMap, Router
        rng = random.Random(5)
        dag = QuantumDAG(3600, 0)
        for _ in range(10000): dag.add_gate('cx', rng.sample(range(3600), 2), [])
        router = Router(CouplingMap.grid(60, 60))
        small = QuantumDAG(2, 0); small.add_gate('cx', [0, 1], [])
        router.route(small); before = router.last_routing
        call = lambda: router.route(dag)
        def after(): assert router.last_routing == before; router.route(small)
    """,
    "Compiler.compile": """
        import random
        from _kq_core import Compiler, CouplingMap
        rng = random.Random(5)
        dag = QuantumDAG(3600, 0)
        for _ in range(4000): dag.add_gate('cx', rng.sample(range(3600), 2), [])
        compiler = Compiler('grid', ['RZ', 'SX', 'X', 'CX'], 3600, CouplingMap.grid(60, 60).edges(), 1)
        small = QuantumDAG(2, 0); small.add_gate('cx', [0, 1], [])
        call = lambda: compiler.compile(dag)
        def after(): assert dag.gate_count() == 4000; compiler.compile(small)
    """,
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_sigint_stops_a_long_call_with_keyboard_interrupt(name):
    # A shell that runs the tests in the background ignores SIGINT; the child restores Python's
    # own handler so that the signal raises KeyboardInterrupt there.
    # After the interrupt the objects it touched are as they were and a small call succeeds
    # (`after`, by default a one-qubit simulation).
    code = ("import signal, sys\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "from _kq_core import QuantumDAG\n" + textwrap.dedent(LONG_CALLS[name]) + "\n"
            "after = globals().get('after', lambda: QuantumDAG(1, 0).simulate())\n"
            "print('ready', flush=True)\n"
            "try:\n    call()\nexcept KeyboardInterrupt:\n    after()\n    print('interrupted', flush=True)\n"
            "    sys.exit(7)\n"
            "print('finished', flush=True)\n")
    rc, out, err, waited = interrupt_child(code)
    assert (rc, out.strip()) == (7, "interrupted"), err
    # Some inputs finish in tens of seconds uninterrupted, after which Python would raise the
    # interrupt anyway: only a prompt end shows that the call itself polled.
    assert waited < 10


def test_interrupt_while_numpy_loads_reaches_the_caller():
    # NumPy's C interface is loaded on first use: an interrupt during that import is the
    # caller's KeyboardInterrupt (not an internal failure), and the next call loads it.
    code = textwrap.dedent("""
        import sys
        from _kq_core import QuantumDAG
        assert 'numpy' not in sys.modules

        class Interrupting:
            def find_spec(self, name, path=None, target=None):
                if name.split('.')[0] == 'numpy':
                    raise KeyboardInterrupt
                return None

        dag = QuantumDAG(1, 0); dag.add_gate('x', [0], [])
        sys.meta_path.insert(0, Interrupting())
        try:
            dag.simulate()
        except KeyboardInterrupt:
            print('interrupted')
        sys.meta_path.pop(0)
        print(abs(dag.simulate()[1]) ** 2)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.stdout.split() == ["interrupted", "1.0"], out.stderr
