"""Compiler: the class surface (conversions, representation, error mapping) and end-to-end
compiles checked against the dense NumPy reference."""
import numpy as np
import pytest

import _kq_core
from _kq_core import Compiler, CouplingMap, QuantumDAG
from helpers import internal_failure
from reference.circuits import circuit_unitary

SC = ["CX", "RZ", "SX", "X"]


def circuit(n, gates):
    dag = QuantumDAG(n, 0)
    for name, qubits, *params in gates:
        dag.add_gate(name, list(qubits), list(params[0]) if params else [])
    return dag


def reference_unitary(dag, n):
    return circuit_unitary([(name, q, p) for name, q, p in dag.to_gate_records()], n)


def layout_image(layout):
    return np.array([sum(((x >> l) & 1) << layout[l] for l in range(len(layout))) for x in range(2 ** len(layout))])


def assert_equal_up_to_phase(a, b, atol=1e-8):
    k = np.unravel_index(np.argmax(abs(b)), b.shape)
    phase = a[k] / b[k]
    np.testing.assert_allclose(a, phase / abs(phase) * b, atol=atol)


@pytest.mark.parametrize("gates,text", [
    ([], "[]"),
    (["H", "CX"], '["H", "CX"]'),
    (['a"b', "c\\d", "t\tn\nr\r0\0"], r'["a\"b", "c\\d", "t\tn\nr\r0\0"]'),
    (["\x01\x7f\u0085é"], r'["\u{1}\u{7f}\u{85}é"]'),
])
def test_representation(gates, text):
    assert repr(Compiler("dev", gates, 5, [])) == f"Compiler(backend='dev', n_qubits=5, gates={text})"
    # The backend name is written as it is.
    assert repr(Compiler("it's", [], 0, [(0, 1)], 3)) == "Compiler(backend='it's', n_qubits=0, gates=[])"


def test_class_shape_and_keywords():
    assert Compiler.__text_signature__ == "(name, native_gates, n_qubits, connectivity, optimization_level=None)"
    assert Compiler.__doc__.endswith("Python wrapper around the native compiler.")
    assert Compiler.compile.__text_signature__ == "($self, dag)"
    assert Compiler.compile.__doc__ == "Compile a circuit for the target backend."
    c = Compiler(name="d", native_gates=("SX", "RZ"), n_qubits=2, connectivity=[], optimization_level=None)
    assert c.compile(dag=circuit(1, [("h", [0])])).n_qubits() == 1


@pytest.mark.parametrize("args,kwargs,exc,match", [
    (("d", "CX", 2, []), {}, TypeError, r"^argument 'native_gates': Can't extract `str` to `Vec`$"),
    (("d", [1], 2, []), {}, TypeError, r"^argument 'native_gates': "),
    ((5, [], 2, []), {}, TypeError, r"^argument 'name': "),
    (("d", [], -1, []), {}, OverflowError, None),
    (("d", [], 2, "01"), {}, TypeError, r"^argument 'connectivity': "),
    (("d", [], 2, [[0, 1]]), {}, TypeError, r"^argument 'connectivity': "),
    (("d", [], 2, [(0, 1, 2)]), {}, TypeError, r"^argument 'connectivity': "),
    (("d", [], 2, [(0, -1)]), {}, OverflowError, None),
    (("d", [], 2, []), {"optimization_level": 256}, OverflowError, None),
    (("d", [], 2, []), {"optimization_level": -1}, OverflowError, None),
    (("d", [], 2, []), {"level": 1}, TypeError, None),
])
def test_conversion_errors(args, kwargs, exc, match):
    with pytest.raises(exc, match=match):
        Compiler(*args, **kwargs)


def test_compile_errors_and_the_input_stays():
    ccx = circuit(3, [("h", [0]), ("ccx", [0, 1, 2])])
    c = Compiler("d", SC, 3, [(0, 1), (1, 2)])
    for _ in range(2):
        with pytest.raises(RuntimeError, match=r"^Encountered unsupported gate CCX/Toffoli after decomposition$"):
            c.compile(ccx)
    assert ccx.to_gate_records() == [("h", [0], []), ("ccx", [0, 1, 2], [])]
    cswap = circuit(3, [("cswap", [0, 1, 2])])
    with pytest.raises(RuntimeError, match=r"^Routing failed: Cannot route gate CSWAP on 3 qubits"):
        c.compile(cswap)
    with pytest.raises(RuntimeError, match=r"^Encountered unsupported gate CSWAP after decomposition$"):
        Compiler("d", SC, 3, []).compile(cswap)
    with pytest.raises(RuntimeError, match=r"^Routing failed: Cannot route: circuit has 4 qubits but device has only 3$"):
        c.compile(QuantumDAG(4, 0))
    with pytest.raises(RuntimeError, match=r"^Encountered unsupported gate Rx after decomposition$"):
        Compiler("d", ["H", "RZ", "CX"], 2, []).compile(circuit(2, [("x", [0]), ("cx", [0, 1])]))
    with pytest.raises(RuntimeError, match=r"^Encountered unsupported gate CRx after decomposition$"):
        Compiler("d", SC, 2, []).compile(circuit(2, [("crx", [0, 1], ["t"])]))
    with pytest.raises(ValueError, match=r"^self-link \(1, 1\) in coupling map$"):
        Compiler("d", [], 2, [(1, 1)]).compile(circuit(2, [("cx", [0, 1])]))
    with pytest.raises(TypeError, match=r"^argument 'dag': "):
        c.compile(CouplingMap.linear(3))
    bad_link = Compiler("d", [], 2, [(0, 5)])
    assert internal_failure(lambda: bad_link.compile(QuantumDAG(2, 0))) == \
        "index out of bounds: the len is 2 but the index is 5"
    unbound = circuit(1, [("rx", [0], ["a"])])
    assert internal_failure(lambda: Compiler("d", [], 1, []).compile(unbound)) == \
        "Cannot evaluate unbound variable 'a'. Call dag.bind() first."


ONE = ["h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "sxdg", "rx", "ry", "rz", "p", "u"]
TWO = ["cx", "cz", "cy", "swap", "iswap", "ecr", "rzz", "rxx", "ryy", "crx", "crz", "cp", "cu"]
N_PARAMS = {"rx": 1, "ry": 1, "rz": 1, "p": 1, "u": 3, "rzz": 1, "rxx": 1, "ryy": 1, "crx": 1, "crz": 1,
            "cp": 1, "cu": 3}


def random_gates(rng, n, count):
    gates = []
    for _ in range(count):
        a, b = (int(q) for q in rng.choice(n, 2, replace=False))
        name = ONE[rng.integers(len(ONE))] if rng.random() < 0.5 else TWO[rng.integers(len(TWO))]
        qubits = (a,) if name in ONE else (a, b)
        gates.append((name, qubits, [float(x) for x in rng.uniform(-3, 3, N_PARAMS.get(name, 0))]))
    return gates


@pytest.mark.parametrize("native,coupling,level", [
    (SC, CouplingMap.grid(2, 3), 1),
    (["CZ", "RZ", "SX"], None, 2),
    (["ECR", "RZ", "SX", "X"], CouplingMap.linear(5), 1),
])
def test_end_to_end(native, coupling, level):
    rng = np.random.default_rng(len(native) + level)
    n = 4
    dag = circuit(n, random_gates(rng, n, 40))
    links = coupling.edges() if coupling else []
    d = coupling.n_qubits() if coupling else n
    c = Compiler("dev", native, d, links, level)
    out, initial, final, swaps = _kq_core._testing.compile_with_routing(c, dag)
    names = {name for name, _, _ in out.to_gate_records()}
    assert names <= {g.lower() for g in native} | {"cx"}, names
    for name, qubits, _ in out.to_gate_records():
        if len(qubits) == 2 and coupling:
            assert coupling.is_connected(*qubits), (name, qubits)
    wide = np.kron(np.eye(2 ** (d - n)), reference_unitary(dag, n))
    if coupling:
        expected = np.zeros_like(wide)
        expected[np.ix_(layout_image(final), layout_image(initial))] = wide
        assert swaps >= 0
    else:
        expected = wide
        assert initial is None and final is None and swaps is None
    assert_equal_up_to_phase(reference_unitary(out, d), expected)
    if level < 2:  # without the twirl the class gives the same circuit
        assert c.compile(dag).to_gate_records() == out.to_gate_records()
    else:  # a fresh Pauli frame on every compile
        assert c.compile(dag).to_gate_records() != out.to_gate_records()
