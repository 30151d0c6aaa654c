"""Shared helpers for the Python tests."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

HOST_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "host"))


def _sanitized():
    try:
        with open("/proc/self/maps") as f:
            return "libasan" in f.read()
    except OSError:
        return False


# Under AddressSanitizer the address space is mostly shadow memory: limits on it mean
# nothing, and huge requests are refused by the sanitizer's allocator, not the system's.
UNDER_ASAN = _sanitized()


def run_fresh(code, *, host=True, hooks=True, extra_path=()):
    """Runs `code` in a fresh interpreter (settings cached once per process start clean)
    and returns its stdout; fails the test when it exits non-zero."""
    paths = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p and os.path.abspath(p) != HOST_DIR]
    paths = list(extra_path) + paths + ([HOST_DIR] if host else [])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
    env.pop("KQ_BIND_TEST_HOOKS", None)
    if hooks:
        env["KQ_BIND_TEST_HOOKS"] = "1"
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def internal_failure(call):
    """The text of the internal-error exception `call` ends with."""
    try:
        call()
    except Exception as e:  # noqa: BLE001
        pytest.fail(f"expected an internal failure, got {e!r}")
    except BaseException as e:  # noqa: BLE001
        assert not isinstance(e, Exception) and len(e.args) == 1
        return e.args[0]
    pytest.fail("the call did not fail")


def observe(action):
    """An argument whose conversion runs `action` and records what it raises."""
    seen = []

    class Probe:
        def __index__(self):
            try:
                action()
            except RuntimeError as e:
                seen.append(str(e))
            return 0

        __float__ = lambda self: float(self.__index__())  # noqa: E731

    return Probe(), seen


class Gate:
    """A stand-in for a host circuit's gate: the three attributes read from one."""

    def __init__(self, name, qubits, params):
        self.name, self.qubits, self.params = name, qubits, params


class Circuit:
    """A stand-in for a host circuit: its gates in `_gates`."""

    def __init__(self, gates):
        self._gates = gates


def interrupt_child(code, *, timeout=30):
    """Runs `code` in a fresh interpreter, sends SIGINT half a second after it prints
    "ready", and returns (return code, stdout, stderr, seconds from the signal to the end)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
    proc = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready", proc.stderr.read()
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=timeout)
        waited = time.monotonic() - sent
    finally:
        proc.kill()
        proc.wait()
    return proc.returncode, out, err, waited


def dag_of(records, n):
    """A circuit of n qubits from (name, qubits, params) records."""
    from _kq_core import QuantumDAG
    dag = QuantumDAG(n, 0)
    for name, qubits, params in records:
        dag.add_gate(name, qubits, params)
    return dag
