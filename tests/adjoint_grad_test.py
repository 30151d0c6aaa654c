"""QuantumDAG.adjoint_grad against independent dense NumPy references: central finite
differences and the parameter-shift rule of <H> on the same gate list."""
import math
import re
import subprocess
import sys

import numpy as np
import pytest

import _kq_core
from helpers import run_fresh
from reference import GATES, PAULI, apply, pauli_string_matrix, run_gates
from kelquin.utils.exceptions import MethodError

TRAINABLE = ["rx", "ry", "rz", "r1", "p", "u", "rxx", "ryy", "rzz", "crx", "crz", "cp", "cu"]
ROTATIONS = {"rx", "ry", "rz", "rxx", "ryy", "rzz"}
FIXED = ["h", "sx", "cx", "iswap", "ecr", "ccx", "cswap"]
NAMES = ["a", "b", "c", "d"]


def random_records(rng, n, count, kinds, fixed_share=0.3):
    """(name, qubits, params) records; a parameter is a name from NAMES or a number."""
    out = []
    while len(out) < count:
        name = rng.choice(FIXED) if rng.random() < fixed_share else rng.choice(kinds)
        arity, n_params, _ = GATES[name]
        if arity > n:
            continue
        qubits = [int(q) for q in rng.permutation(n)[:arity]]
        params = [str(rng.choice(NAMES)) if rng.random() < 0.8 else float(rng.normal()) for _ in range(n_params)]
        out.append((name, qubits, params))
    return out


def build(n, records):
    dag = _kq_core.QuantumDAG(n, 0)
    for name, qubits, params in records:
        dag.add_gate(name, qubits, params)
    return dag


def observable_matrix(observable, n):
    """H as a dense matrix on small states; on large ones the terms, applied factor by factor."""
    if n > 8:
        return observable
    return sum(re * pauli_string_matrix(codes, n) for codes, re, _ in observable)


def apply_observable(h, psi, n):
    if isinstance(h, np.ndarray):
        return h @ psi
    out = np.zeros_like(psi)
    for codes, re, _ in h:
        term = psi
        for q, c in enumerate(codes[:n]):
            if c in (1, 2, 3):
                term = apply(term, n, [q], PAULI[c])
        out += re * term
    return out


def energy(records, n, h, values):
    """<H> of the records with names replaced by values."""
    bound = [(name, qs, [values[p] if isinstance(p, str) else p for p in ps]) for name, qs, ps in records]
    psi = run_gates(bound, n)
    return float(np.real(np.vdot(psi, apply_observable(h, psi, n))))


def finite_differences(records, n, observable, values, step=1e-5):
    h = observable_matrix(observable, n)
    out = {}
    for name in values:
        up, down = dict(values), dict(values)
        up[name] += step
        down[name] -= step
        out[name] = (energy(records, n, h, up) - energy(records, n, h, down)) / (2 * step)
    return out


def parameter_shift(records, n, observable, values):
    """Rotation gates only: each occurrence shifted by +-pi/2 on its own, the halves summed."""
    h = observable_matrix(observable, n)
    out = {name: 0.0 for name in values}
    for g, (name, qs, ps) in enumerate(records):
        if isinstance(ps[0] if ps else None, str):
            assert name in ROTATIONS
            for sign in (1, -1):
                shifted = list(records)
                shifted[g] = (name, qs, [values[ps[0]] + sign * math.pi / 2])
                out[ps[0]] += sign * energy(shifted, n, h, values) / 2
    return out


def random_observable(rng, n, terms=6):
    obs = [([int(c) for c in rng.integers(0, 4, size=rng.integers(0, n + 1))], float(rng.normal()),
            float(rng.normal())) for _ in range(terms)]
    return obs + [([3, 3], 0.7, 0.0), ([1] + [0] * (n - 1) + [3], -0.4, 0.0)]


def used_values(rng, records):
    return {p: float(rng.uniform(-2, 2)) for _, _, ps in records for p in ps if isinstance(p, str)}


@pytest.mark.parametrize("kind", TRAINABLE)
@pytest.mark.parametrize("n,count,seed", [(2, 10, 1), (4, 24, 2)])
def test_every_kind_matches_finite_differences(kind, n, count, seed):
    rng = np.random.default_rng([seed, TRAINABLE.index(kind)])
    records = random_records(rng, n, count, [kind] * 3 + TRAINABLE)
    values = used_values(rng, records)
    observable = random_observable(rng, n)
    got = build(n, records).adjoint_grad(observable, dict(values, unused=1.5))
    assert set(got) == set(values)
    want = finite_differences(records, n, observable, values)
    for name in values:
        assert got[name] == pytest.approx(want[name], abs=1e-7), name


@pytest.mark.parametrize("n,seed", [(1, 5), (3, 6), (6, 7)])
def test_rotations_match_the_parameter_shift_rule(n, seed):
    rng = np.random.default_rng(seed)
    records = random_records(rng, n, 30, sorted(ROTATIONS), fixed_share=0.25)
    records = [(name, qs, ps if name not in ROTATIONS else [str(rng.choice(NAMES))]) for name, qs, ps in records]
    values = used_values(rng, records)
    observable = random_observable(rng, n)
    got = build(n, records).adjoint_grad(observable, values)
    want = parameter_shift(records, n, observable, values)
    for name in values:
        assert got[name] == pytest.approx(want[name], abs=1e-9), name


def test_shared_parameter_gets_the_sum_and_registry_names_only():
    records = [("h", [0], []), ("rx", [0], ["t"]), ("cp", [0, 1], ["t"]), ("u", [1], ["t", "s", 0.3]),
               ("rzz", [0, 1], ["s"])]
    observable = [([1, 2], 1.0, 0.0), ([3, 0], 0.5, 0.0)]
    values = {"t": 0.4, "s": -1.2}
    got = build(2, records).adjoint_grad(observable, values)
    want = finite_differences(records, 2, observable, values)
    assert got == pytest.approx(want, abs=1e-7)


def test_complex_coefficients_give_the_gradient_of_the_expectation():
    records = [("ry", [0], ["a"]), ("cx", [0, 1], []), ("rx", [1], ["b"])]
    values = {"a": 0.3, "b": 1.1}
    dag = build(2, records)
    observable = [([1, 3], 0.8, 2.5), ([2, 2], -0.3, -1.0)]
    real_only = [(codes, re, 0.0) for codes, re, _ in observable]
    assert dag.adjoint_grad(observable, values) == pytest.approx(dag.adjoint_grad(real_only, values), abs=1e-15)
    assert dag.adjoint_grad(observable, values) == pytest.approx(
        finite_differences(records, 2, observable, values), abs=1e-7)


def test_measure_barrier_reset_at_start_and_empty_cases():
    dag = _kq_core.QuantumDAG(2, 2)
    dag.add_gate("reset", [1], [])
    dag.add_gate("ry", [0], ["a"])
    dag.add_gate("cx", [0, 1], [])
    dag.add_measure(0, 0)
    got = dag.adjoint_grad([([0, 3], 1.0, 0.0)], {"a": 0.7, "zzz": 2.0})
    assert got == pytest.approx({"a": -math.sin(0.7)}, abs=1e-12)
    assert dag.adjoint_grad([], {"a": 0.7}) == {"a": 0.0}
    plain = _kq_core.QuantumDAG(1, 0)
    plain.add_gate("h", [0], [])
    assert plain.adjoint_grad([([3], 1.0, 0.0)], {}) == {}


def test_update_parameters_values_are_used_unless_given():
    records = [("ry", [0], ["a"]), ("crx", [0, 1], ["b"]), ("rzz", [0, 1], ["a"])]
    observable = [([3, 1], 1.0, 0.0), ([0, 3], 0.5, 0.0)]
    at = {"a": 0.9, "b": -0.4}
    want = finite_differences(records, 2, observable, at)
    dag = build(2, records)
    dag.update_parameters(at)
    assert dag.adjoint_grad(observable, {}) == pytest.approx(want, abs=1e-7)
    dag.update_parameters({"a": 2.0, "b": 2.0})
    assert dag.adjoint_grad(observable, at) == pytest.approx(want, abs=1e-7)


MISSING = ("no value provided for parameter(s): {}. Pass all parameter values via param_values= "
           "(the dag itself stays unbound)")


def conditioned():
    dag = _kq_core.QuantumDAG(2, 1)
    dag.add_gate_cond("x", [0], [], 0, 1)
    return dag


def measured_then_gate():
    dag = _kq_core.QuantumDAG(1, 1)
    dag.add_measure(0, 0)
    dag.add_gate("rx", [0], ["a"])
    return dag


# (circuit builder, observable, values, exception, text or pattern)
ERRORS = [
    (lambda: build(2, [("rx", [0], ["b"]), ("cp", [0, 1], ["a"]), ("u", [1], ["b", "c", "a"])]), [], {"c": 1.0},
     MethodError, re.escape(MISSING.format("a, b"))),
    (lambda: build(1, [("rx", [0], ["Z"]), ("ry", [0], ["a"])]), [], {}, MethodError,
     re.escape(MISSING.format("Z, a"))),
    (lambda: build(2, [("rx", [0], ["a"])]), [([0, 0, 1], 1.0, 0.0)], {"a": 1.0}, MethodError,
     re.escape("grad() term 0 has X at position 2, beyond the state's qubits (n_qubits=2)")),
    (conditioned, [], {}, ValueError, "simulate_dynamic"),
    (measured_then_gate, [], {"a": 1.0}, ValueError, "simulate_dynamic"),
]


@pytest.mark.parametrize("make,observable,values,exc,text", ERRORS)
def test_error_table(make, observable, values, exc, text):
    with pytest.raises(exc, match=text):
        make().adjoint_grad(observable, values)


@pytest.mark.parametrize("observable,values,text", [
    ("ZZ", {}, "argument 'observable'"),
    ([(1, 1.0, 0.0)], {}, "argument 'observable'"),
    ([], {"a": "x"}, "argument 'param_values'"),
])
def test_argument_types(observable, values, text):
    with pytest.raises(TypeError, match=text):
        build(1, [("rx", [0], ["a"])]).adjoint_grad(observable, values)


def test_trace_line_on_presence_and_not_on_refusal():
    code = """
        import _kq_core
        dag = _kq_core.QuantumDAG(2, 0)
        dag.add_gate("rx", [0], ["a"])
        dag.add_gate("cp", [0, 1], ["b"])
        dag.adjoint_grad([([3], 1.0, 0.0)], {"a": 0.1, "b": 0.2})
        try:
            dag.adjoint_grad([], {})
        except Exception:
            pass
    """
    import os
    import textwrap
    env = dict(os.environ, KQ_ADJ_TRACE="")
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stderr.splitlines()
    assert len(lines) == 1
    assert re.fullmatch(r"KQ_ADJ_TRACE n=2 dim=4 gates=2 params=2 variant=cache setup=\d+\.\dms fwd=\d+\.\dms "
                        r"phi=\d+\.\dms ip\[prep=\d+\.\d pauli=0\.0 dot=\d+\.\d\]ms bw_psi=0\.0ms bw_phi=\d+\.\dms",
                        lines[0]), lines[0]


LARGE = """
    import json, sys
    import numpy as np
    import _kq_core
    sys.path.insert(0, {tests!r})
    from adjoint_grad_test import build, random_records, random_observable, used_values, TRAINABLE
    rng = np.random.default_rng({seed})
    n = {n}
    records = random_records(rng, n, 24, TRAINABLE)
    records += [("rx", [0], ["a"]), ("ry", [n - 1], ["b"]), ("rzz", [0, n - 1], ["c"]), ("u", [n - 1], ["d", "a", "b"])]
    values = used_values(rng, records)
    print(json.dumps(build(n, records).adjoint_grad(random_observable(rng, n), values)))
"""


@pytest.mark.parametrize("n,seed", [(16, 21), (17, 22)])
def test_large_states_serial_and_parallel_agree_with_finite_differences(n, seed):
    import json
    import os
    import textwrap
    code = textwrap.dedent(LARGE).format(tests=os.path.dirname(os.path.abspath(__file__)), seed=seed, n=n)
    serial = json.loads(run_fresh(f"import os; os.environ['OMP_NUM_THREADS'] = '1'\n{code}"))
    parallel = json.loads(run_fresh(f"import os; os.environ['OMP_NUM_THREADS'] = '4'\n{code}"))
    assert serial.keys() == parallel.keys()
    for name in serial:
        assert parallel[name] == pytest.approx(serial[name], abs=1e-11), name
    rng = np.random.default_rng(seed)
    records = random_records(rng, n, 24, TRAINABLE)
    records += [("rx", [0], ["a"]), ("ry", [n - 1], ["b"]), ("rzz", [0, n - 1], ["c"]),
                ("u", [n - 1], ["d", "a", "b"])]
    values = used_values(rng, records)
    observable = random_observable(rng, n)
    want = finite_differences(records, n, observable, values)
    for name in values:
        assert serial[name] == pytest.approx(want[name], abs=1e-7), name


def test_row_sits_after_from_json_with_its_signature():
    names = [n for n in vars(_kq_core.QuantumDAG) if not n.startswith("__")]
    assert names[names.index("from_json") + 1] == "adjoint_grad"
    method = _kq_core.QuantumDAG.adjoint_grad
    assert method.__text_signature__ == "($self, observable, param_values)"
    assert method.__doc__.startswith("Adjoint differentiation")


def test_state_grad_pairs_the_same_values_with_the_registry_names():
    rng = np.random.default_rng(31)
    records = random_records(rng, 3, 20, TRAINABLE)
    values = used_values(rng, records)
    observable = random_observable(rng, 3)
    dag = build(3, records)
    want = dag.adjoint_grad(observable, values)
    # The state's own amplitudes play no part: the circuit runs afresh from |0...0>.
    other = _kq_core.State.from_numpy(np.full(8, 8 ** -0.5, dtype=complex), 3)
    for state in (dag.bind(values).simulate_to_state(), other):
        assert state.grad(observable, dag, values) == want
    assert want == pytest.approx(finite_differences(records, 3, observable, values), abs=1e-7)
    with pytest.raises(MethodError, match=re.escape(MISSING.format(", ".join(sorted(values))))):
        other.grad(observable, dag, {})
