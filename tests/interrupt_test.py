"""Ctrl-C stops long runs: each loop whose length the caller chooses looks for signals."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Each call would run for hours (or, for the unitary, far longer than the wait below).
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
    # 2^59 inlined calls of a gate with an empty body: a short text, no operations.
    "from_qasm2": "text = 'qreg q[1];\\ngate g0 a { }\\n' + ''.join(\n"
                  "    f'gate g{i} a {{ g{i - 1} a; g{i - 1} a; }}\\n' for i in range(1, 60)) + 'g59 q[0];'\n"
                  "call = lambda: QuantumDAG.from_qasm2(text)",
    "sample_mps": "dag = QuantumDAG(4, 0)\n"
                  "for q in range(4): dag.add_gate('h', [q], [])\n"
                  "call = lambda: dag.sample_mps(4, 2**63, 1)",
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_sigint_stops_a_long_call_with_keyboard_interrupt(name):
    # A shell that runs the tests in the background ignores SIGINT; the child restores Python's
    # own handler so that the signal raises KeyboardInterrupt there.
    code = ("import signal, sys\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "from _kq_core import QuantumDAG\n" + LONG_CALLS[name] + "\n"
            "print('ready', flush=True)\n"
            "try:\n    call()\nexcept KeyboardInterrupt:\n    print('interrupted', flush=True)\n    sys.exit(7)\n"
            "print('finished', flush=True)\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
    proc = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready", proc.stderr.read()
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
    finally:
        proc.kill()
        proc.wait()
    assert (proc.returncode, out.strip()) == (7, "interrupted"), err
