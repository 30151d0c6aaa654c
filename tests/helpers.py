"""Shared helpers for the Python tests."""
import os
import subprocess
import sys
import textwrap

HOST_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "host"))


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
