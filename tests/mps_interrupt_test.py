"""Ctrl-C stops the matrix-product-state evolution (both drivers) and its read-outs within a
fraction of a second, with KeyboardInterrupt; the objects read stay as they were."""
import textwrap

import pytest

from helpers import interrupt_child

# Each call would run for minutes at least. The set-up before "ready" is quick.
BRICKWORK = ("def brickwork(n, depth, distant=False):\n"
             "    dag = QuantumDAG(n, 0)\n"
             "    for d in range(depth):\n"
             "        for q in range(n): dag.add_gate('ry', [q], [0.3 + 0.01 * (q + d)])\n"
             "        for q in range(d % 2, n - 1, 2): dag.add_gate('cx', [q, q + 1], [])\n"
             "    if distant: dag.add_gate('cx', [0, n - 1], [])\n"
             "    return dag\n")
LONG_CALLS = {
    "evolve_mps_layers": "call = lambda: brickwork(60, 400).evolve_mps(128)",
    "evolve_mps_sequential": "call = lambda: brickwork(60, 400, distant=True).evolve_mps(128)",
    "simulate_mps_pauli_expval_batch": "call = lambda: brickwork(60, 400).simulate_mps_pauli_expval_batch(128, [[3]])",
    "MPSState.pauli_expval_batch": "s = brickwork(60, 12).evolve_mps(32)\n"
                                   "strings = [[1, 3] * 30] * 400000\n"
                                   "call = lambda: s.pauli_expval_batch(strings)\n"
                                   "after = lambda: s.pauli_expval([3] * 60)",
    "State.expectation": "st = brickwork(60, 12).simulate_to_state(method='mps', bond_dim=32)\n"
                         "terms = [([1, 3] * 30, 1.0, 0.0)] * 400000\n"
                         "call = lambda: st.expectation(terms)\n"
                         "after = lambda: st.expectation([([3] * 60, 1.0, 0.0)])",
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_sigint_stops_a_long_mps_call(name):
    # A shell that runs the tests in the background ignores SIGINT; the child restores
    # Python's own handler so that the signal raises KeyboardInterrupt there.
    code = ("import signal, sys\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "from _kq_core import QuantumDAG\n" + BRICKWORK + "after = None\n" + LONG_CALLS[name] + "\n"
            "print('ready', flush=True)\n"
            "try:\n    call()\nexcept KeyboardInterrupt:\n"
            "    if after: after()  # still readable\n"
            "    print('interrupted', flush=True)\n    sys.exit(7)\n"
            "print('finished', flush=True)\n")
    rc, out, err, waited = interrupt_child(textwrap.dedent(code))
    assert (rc, out.strip()) == (7, "interrupted"), err
    assert waited < 10  # generous on a loaded machine; the poll runs every few milliseconds
