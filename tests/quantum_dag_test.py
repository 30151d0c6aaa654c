"""QuantumDAG from Python: construction, editing, inspection and their errors."""
import numpy as np
import pytest

import _kq_core
from _kq_core import GateSequence, QuantumDAG
from helpers import internal_failure, observe

UNKNOWN = "Unknown gate: '{}'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, CRz, Rzz, Rxx, Ryy, etc."

# Methods of this class in table order: (text signature, docstring; None = checked by its first line).
METHODS = {
    "add_gate": ("($self, gate_name, qubits, params)", None),
    "add_gate_cond": ("($self, gate_name, qubits, params, cbit, value)",
                      "Add a gate that only executes when classical bit `cbit` equals\n"
                      "`value` (classical feed-forward, OpenQASM 3 `if` semantics)."),
    "add_unitary": ("($self, qubits, matrix)", "Add an opaque unitary matrix gate directly to the DAG."),
    "add_measure": ("($self, qubit, cbit)", "Add measurement.\nQubit index is passed through directly (LSB convention)."),
    "depth": ("($self)", "Get the circuit depth."),
    "gate_count": ("($self)", "Get the gate count."),
    "count_ops": ("($self, op_name)", "Count operations of a specific type."),
    "n_qubits": ("($self)", "Get the number of qubits."),
    "n_cbits": ("($self)", "Get the number of classical bits."),
    "n_parameters": ("($self)", "Get the number of free parameters."),
    "parameter_names": ("($self)", "Get parameter names."),
    "bind": ("($self, values)", "Bind parameters to concrete values."),
    "update_parameters": ("($self, values)", "In-place update of parameters (fast path for QML)."),
    "to_qasm3": ("($self)", "Export to OpenQASM 3.0 string."),
    "from_qasm2": ("(qasm_str)", None),
    "to_gate_records": ("($self)", None),
    "pauli_twirl_gates": ("($self, seed)", None),
}
FIRST_LINES = {
    "add_gate": "Add a gate to the circuit.",
    "from_qasm2": "Parse an OpenQASM 2.0 string into a QuantumDAG.",
    "to_gate_records": "Export all gate nodes as a list of (name, qubits, params) tuples.",
    "pauli_twirl_gates": "Apply Pauli twirling to 2Q gates and return twirled (name, qubits, params) list.",
}


def test_methods_docstrings_and_table_order():
    assert [n for n in vars(QuantumDAG) if n in METHODS] == list(METHODS)
    for name, (signature, doc) in METHODS.items():
        method = getattr(QuantumDAG, name)
        assert method.__text_signature__ == signature, name
        if doc is None:
            assert method.__doc__.split("\n")[0] == FIRST_LINES[name]
            assert method.__doc__.count("\n") >= 1
        else:
            assert method.__doc__ == doc, name


# (name as added, qubits, count_ops text, record name or None, parameters the kind takes)
GATES = [
    ("h", [0], "H", "h", 0), ("x", [0], "X", "x", 0), ("y", [0], "Y", "y", 0), ("z", [0], "Z", "z", 0),
    ("s", [0], "S", "s", 0), ("sdg", [0], "Sdg", "sdg", 0), ("t", [0], "T", "t", 0), ("tdg", [0], "Tdg", "tdg", 0),
    ("sx", [0], "SX", "sx", 0), ("sxdg", [0], "SXdg", "sxdg", 0), ("id", [0], "Id", "id", 0),
    ("rx", [0], "Rx", "rx", 1), ("ry", [0], "Ry", "ry", 1), ("rz", [0], "Rz", "rz", 1), ("r1", [0], "R1", "r1", 1),
    ("u", [0], "U", "u", 3), ("p", [0], "P", "p", 1), ("cx", [0, 1], "CNOT", "cx", 0),
    ("cnot", [1, 0], "CNOT", "cx", 0), ("cz", [0, 1], "CZ", "cz", 0), ("cy", [0, 1], "CY", "cy", 0),
    ("swap", [0, 1], "SWAP", "swap", 0), ("iswap", [0, 1], "iSWAP", "iswap", 0), ("ecr", [0, 1], "ECR", "ecr", 0),
    ("rzz", [0, 1], "Rzz", "rzz", 1), ("rxx", [0, 1], "Rxx", "rxx", 1), ("ryy", [0, 1], "Ryy", "ryy", 1),
    ("crx", [0, 1], "CRx", "crx", 1), ("crz", [0, 1], "CRz", "crz", 1), ("cp", [0, 1], "CP", "cp", 1),
    ("cr1", [0, 1], "CP", "cp", 1), ("cphase", [0, 1], "CP", "cp", 1), ("cu", [0, 1], "Cu", "cu", 3),
    ("cu3", [0, 1], "Cu", "cu", 3), ("ccx", [0, 1, 2], "CCX", "ccx", 0), ("cswap", [2, 0, 1], "CSWAP", "cswap", 0),
    ("measure", [1], "Measure", "measure", 0), ("barrier", [0, 2], "Barrier", None, 0),
    ("reset", [2], "Reset", "reset", 0),
]


@pytest.mark.parametrize("name,qubits,kind,record,n_params", GATES)
@pytest.mark.parametrize("case", [str.lower, str.upper, lambda s: s[:1].upper() + s[1:], str.swapcase])
def test_gate_names_any_case(case, name, qubits, kind, record, n_params):
    dag = QuantumDAG(3, 1)
    dag.add_gate(case(name), qubits, [0.5, 0.25, 0.125, 9.0])
    assert dag.count_ops(kind) == 1 and dag.gate_count() == 1
    assert dag.to_gate_records() == ([] if record is None else [(record, qubits, [0.5, 0.25, 0.125][:n_params])])


@pytest.mark.parametrize("name", ["i", "u1", "u3", "toffoli", "cry", "ch", "measureall", "input", "output",
                                  "unitary", "phase", "", "CRY", "TOFFOLI", "swapswap", "\u0130", "\u00c4X",
                                  "\u212a", "cx "])
def test_unknown_names_are_reported_lower_cased(name):
    dag = QuantumDAG(2, 1)
    for call in (lambda: dag.add_gate(name, [0], []), lambda: dag.add_gate_cond(name, [0], [], 0, 1)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == UNKNOWN.format(name.lower())
    assert dag.gate_count() == 0


class Index:
    def __index__(self):
        return 3


class Float:
    def __float__(self):
        return 0.75


class Text(str):
    pass


# A params item and what it becomes: a number, or ("var", name) for a named parameter.
PARAM_ITEMS = [
    (0.5, 0.5), (2, 2.0), (True, 1.0), (np.float32(0.25), 0.25), (np.int64(-3), -3.0), (Float(), 0.75),
    (Index(), 3.0), (None, 0.0), ([1.0], 0.0), ({}, 0.0), (b"1", 0.0), ("\ud800", 0.0), (1j, 0.0),
    ("theta", ("var", "theta")), ("0.5", ("var", "0.5")), (Text("phi"), ("var", "phi")),
]


@pytest.mark.parametrize("item,expected", PARAM_ITEMS)
def test_parameter_items(item, expected):
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], [item])
    if isinstance(expected, tuple):
        assert dag.parameter_names() == [expected[1]] and dag.n_parameters() == 1
        text = internal_failure(dag.to_gate_records)
        assert text == f"Cannot evaluate unbound variable '{expected[1]}'. Call dag.bind() first."
        assert dag.bind({expected[1]: 1.5}).to_gate_records() == [("rx", [0], [1.5])]
    else:
        assert dag.parameter_names() == []
        assert dag.to_gate_records() == [("rx", [0], [expected])]


def test_parameters_missing_ignored_and_registered():
    dag = QuantumDAG(2, 0)
    dag.add_gate("rx", [0], [])
    dag.add_gate("rx", [0], [0.5, 9.0])
    dag.add_gate("u", [1], [1.0])
    dag.add_gate("h", [1], ["theta"])
    assert dag.to_gate_records() == [("rx", [0], [0.0]), ("rx", [0], [0.5]), ("u", [1], [1.0, 0.0, 0.0]),
                                     ("h", [1], [])]
    assert dag.parameter_names() == []
    dag.add_gate("u", [0], ["b", "a", "b"])
    dag.add_gate("crz", [1, 0], ["c"])
    dag.add_gate("rz", [1], ["a"])
    assert dag.parameter_names() == ["b", "a", "c"] and dag.n_parameters() == 3


# (what is called, expected exception: "internal" or a class, text). The circuit is a
# two-qubit, one-bit circuit; none of the calls may change it.
ERRORS = [
    (lambda d: d.add_gate("h", [5], []), "internal", "Qubit 5 out of range (circuit has 2 qubits)"),
    (lambda d: d.add_gate("cx", [1, 1], []), "internal", "Duplicate qubit index 1 in gate CNOT"),
    # A qubit count that does not fit the kind is refused before the qubits are looked at.
    (lambda d: d.add_gate("cx", [7], []), ValueError, "Gate CNOT expects 2 qubits, got 1"),
    (lambda d: d.add_gate("CX", [0], []), ValueError, "Gate CNOT expects 2 qubits, got 1"),
    (lambda d: d.add_gate("h", [0, 1], []), ValueError, "Gate H expects 1 qubit, got 2"),
    (lambda d: d.add_gate("measure", [], []), ValueError, "Gate Measure expects 1 qubit, got 0"),
    (lambda d: d.add_gate_cond("x", [7], [], 9, 1), "internal", "Classical bit 9 out of range"),
    (lambda d: d.add_gate_cond("x", [7], [], 0, 1), "internal", "Qubit 7 out of range (circuit has 2 qubits)"),
    (lambda d: d.add_gate_cond("cx", [0], [], 0, 1), ValueError, "Gate CNOT expects 2 qubits, got 1"),
    (lambda d: d.add_measure(5, 3), "internal", "Qubit 5 out of range"),
    (lambda d: d.add_measure(0, 3), "internal", "Classical bit 3 out of range"),
    (lambda d: d.add_unitary([0], np.eye(4, dtype=complex)), ValueError, "Gate UNITARY expects 2 qubits, got 1"),
    (lambda d: d.add_unitary([0, 9], np.eye(4, dtype=complex)), "internal",
     "Qubit 9 out of range (circuit has 2 qubits)"),
    (lambda d: d.add_unitary([1, 1], np.eye(4, dtype=complex)), "internal",
     "Duplicate qubit index 1 in gate Unitary("),
]


@pytest.mark.parametrize("call,exc,text", ERRORS)
def test_refused_edits_leave_the_circuit_unchanged(call, exc, text):
    dag = QuantumDAG(2, 1)
    dag.add_gate("h", [0], [])
    if exc == "internal":
        assert internal_failure(lambda: call(dag)).startswith(text)
    else:
        with pytest.raises(exc) as info:
            call(dag)
        assert str(info.value) == text
    assert dag.gate_count() == 1 and dag.depth() == 1 and dag.to_gate_records() == [("h", [0], [])]


# Arrays refused by add_unitary of both classes, with the exception and its text (a
# TypeError of extraction carries the argument prefix).
C44 = np.arange(16, dtype=complex).reshape(4, 4)
BAD_MATRICES = [
    (np.zeros((2, 3), complex), ValueError, "Unitary matrix must be square with power-of-2 dimension, got 2x3"),
    (np.zeros((0, 0), complex), ValueError, "Unitary matrix must be square with power-of-2 dimension, got 0x0"),
    (np.zeros((3, 3), complex), ValueError, "Unitary matrix must be square with power-of-2 dimension, got 3x3"),
    (np.zeros((4, 6), complex)[:, ::2], ValueError, "Unitary matrix must be square with power-of-2 dimension, got 4x3"),
    (C44[::2, ::2], TypeError, "The given array is not contiguous"),
    (np.eye(2), TypeError, "argument 'matrix': "),
    (np.eye(2, dtype=np.complex64), TypeError, "argument 'matrix': "),
    (np.eye(2, dtype=complex).ravel(), TypeError, "argument 'matrix': "),
    ([[1, 0], [0, 1]], TypeError, "argument 'matrix': "),
]


@pytest.mark.parametrize("cls", [QuantumDAG, GateSequence])
@pytest.mark.parametrize("matrix,exc,text", BAD_MATRICES)
def test_add_unitary_refuses_bad_arrays(cls, matrix, exc, text):
    circuit = cls(2, 0)
    with pytest.raises(exc) as info:
        circuit.add_unitary([0], matrix)
    assert str(info.value).startswith(text) and (exc is not ValueError or str(info.value) == text)
    assert circuit.gate_count() == 0


@pytest.mark.parametrize("layout", ["C", "F"])
def test_add_unitary_accepts_either_memory_order(layout):
    dag = QuantumDAG(2, 0)
    dag.add_unitary([], np.ones((1, 1), complex))
    dag.add_unitary([1, 0], np.asarray(C44, order=layout))
    assert dag.gate_count() == 2 and dag.count_ops("UNITARY") == 2
    assert dag.to_gate_records() == [("unknown", [], []), ("unknown", [1, 0], [])]


@pytest.mark.skipif(not hasattr(QuantumDAG, "simulate"), reason="needs QuantumDAG.simulate")
def test_fortran_ordered_matrix_is_taken_by_its_indices():
    u = np.array([[0.6, 0.8j], [0.8j, 0.6]]) @ np.diag([1, 1j])  # not symmetric
    for matrix in (u, np.asfortranarray(u), np.asfortranarray(u.T).T):
        dag = QuantumDAG(1, 0)
        dag.add_unitary([0], matrix)
        np.testing.assert_allclose(dag.simulate(), u[:, 0], atol=1e-15)


@pytest.mark.parametrize("n_qubits,n_cbits", [(2**50, 0), (0, 2**62), (2**64 - 1, 0), (0, 2**64 - 1)])
def test_counts_beyond_memory_are_a_memory_error(n_qubits, n_cbits):
    with pytest.raises(MemoryError):
        QuantumDAG(n_qubits, n_cbits)


def test_bind_and_update_parameters():
    dag = QuantumDAG(2, 0)
    dag.add_gate("u", [0], ["a", "b", "c"])
    dag.add_gate("rx", [1], ["theta"])
    bound = dag.bind({"theta": 0.5, "unused": 1.0})
    assert bound is not dag and bound.parameter_names() == ["a", "b", "c"]
    assert dag.parameter_names() == ["a", "b", "c", "theta"]
    assert dag.bind({}).parameter_names() == dag.parameter_names()
    full = dag.bind({"a": 1.0, "b": 2.0, "c": 3.0, "theta": 0.5})
    assert full.to_gate_records() == [("u", [0], [1.0, 2.0, 3.0]), ("rx", [1], [0.5])]

    dag.update_parameters({"a": 0.1, "b": 0.2, "c": 0.3, "theta": 0.4})
    assert dag.to_gate_records() == [("u", [0], [0.1, 0.2, 0.3]), ("rx", [1], [0.4])]
    dag.update_parameters({"a": 0.7})  # rebuilt from the gate as added: b and c are unbound again
    assert internal_failure(dag.to_gate_records) == "Cannot evaluate unbound variable 'b'. Call dag.bind() first."
    dag.update_parameters({"nothing": 1.0})
    assert dag.parameter_names() == ["a", "b", "c", "theta"]


def test_inspection():
    dag = QuantumDAG(2, 0)
    assert repr(dag) == "QuantumDAG(n_qubits=2, n_cbits=0, depth=0, gates=0, params=0)"
    assert (dag.depth(), dag.gate_count(), dag.n_parameters(), dag.to_gate_records()) == (0, 0, 0, [])
    dag = QuantumDAG(3, 1)
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    dag.add_gate("barrier", [0, 1, 2], [])
    dag.add_gate("iswap", [1, 2], [])
    dag.add_unitary([2], np.eye(2, dtype=complex))
    dag.add_measure(1, 0)
    dag.add_gate_cond("rz", [0], ["t"], 0, 1)
    assert repr(dag) == "QuantumDAG(n_qubits=3, n_cbits=1, depth=6, gates=7, params=1)"
    assert (dag.n_qubits(), dag.n_cbits()) == (3, 1)
    counts = {n: dag.count_ops(n) for n in ["CNOT", "cx", "CX", "Barrier", "iSWAP", "ISWAP", "UNITARY", "Measure", "Rz"]}
    assert counts == {"CNOT": 1, "cx": 0, "CX": 0, "Barrier": 1, "iSWAP": 1, "ISWAP": 0, "UNITARY": 1, "Measure": 1,
                      "Rz": 1}
    assert dag.bind({"t": 0.5}).to_gate_records() == [
        ("h", [0], []), ("cx", [0, 1], []), ("iswap", [1, 2], []), ("unknown", [2], []), ("measure", [1], []),
        ("rz", [0], [0.5])]
    # A conditioned gate follows the measurement of its bit.
    cond = QuantumDAG(2, 1)
    cond.add_measure(0, 0)
    cond.add_gate_cond("x", [1], [], 0, 1)
    assert cond.depth() == 2


def test_pauli_twirl_gates_of_a_dag_follow_the_same_draws():
    dag = QuantumDAG(4, 0)
    for name, qubits, params in [("h", [0], []), ("cx", [0, 1], []), ("rz", [2], [0.5]), ("cz", [2, 3], [])]:
        dag.add_gate(name, qubits, params)
    for seed in (0, 1, 2**64 - 1):
        out = dag.pauli_twirl_gates(seed)
        records = dag.to_gate_records()
        assert [(n, q) for n, q, _ in out] == _kq_core.pauli_twirl([(n, q) for n, q, _ in records], seed)
        assert [r for r in out if r in records] == records


# (call taking the probe, what the probe tries on the same circuit, the conflict it sees)
BORROWS = [
    (lambda d, p: d.add_gate("h", [p], []), lambda d: d.depth(), "Already mutably borrowed"),
    (lambda d, p: d.add_gate_cond("h", [0], [], p, 0), lambda d: d.n_qubits(), "Already mutably borrowed"),
    (lambda d, p: d.add_measure(p, 0), lambda d: repr(d), "Already mutably borrowed"),
    (lambda d, p: d.add_unitary([p], np.eye(2, dtype=complex)), lambda d: d.gate_count(), "Already mutably borrowed"),
    (lambda d, p: d.update_parameters({"a": p}), lambda d: d.parameter_names(), "Already mutably borrowed"),
    (lambda d, p: d.add_gate("h", [0], [p]), lambda d: d.add_measure(0, 0), "Already borrowed"),
    (lambda d, p: d.pauli_twirl_gates(p), lambda d: d.add_gate("x", [0], []), "Already borrowed"),
    (lambda d, p: d.bind({"a": p}), lambda d: d.update_parameters({}), "Already borrowed"),
]


@pytest.mark.parametrize("call,action,conflict", BORROWS)
def test_borrow_conflicts_during_argument_conversion(call, action, conflict):
    dag = QuantumDAG(2, 1)
    probe, seen = observe(lambda: action(dag))
    call(dag, probe)
    assert seen == [conflict]
    dag.add_gate("x", [1], [])  # the borrow was released


@pytest.mark.parametrize("call,exc,text", [
    (lambda d: d.add_gate("h"), TypeError,
     "QuantumDAG.add_gate() missing 2 required positional arguments: 'qubits' and 'params'"),
    (lambda d: d.add_gate("h", [0], [], 1), TypeError, "QuantumDAG.add_gate() takes 3 positional arguments but 4 were given"),
    (lambda d: d.add_gate("h", [0], [], qubit=1), TypeError,
     "QuantumDAG.add_gate() got an unexpected keyword argument 'qubit'"),
    (lambda d: d.add_gate("h", [0], [], qubits=[0]), TypeError,
     "QuantumDAG.add_gate() got multiple values for argument 'qubits'"),
    (lambda d: d.add_gate(qubits=[0], params=[], gate_name="h"), None, None),
    (lambda d: d.add_gate(5, [0], []), TypeError, "argument 'gate_name': "),
    (lambda d: d.add_gate("h", "0", []), TypeError, "argument 'qubits': "),
    (lambda d: d.add_gate("h", [0], "ab"), TypeError, "argument 'params': "),
    (lambda d: d.add_gate("h", [0], 7), TypeError, "argument 'params': "),
    (lambda d: d.add_gate("h", [-1], []), OverflowError, ""),
    (lambda d: d.add_gate_cond("h", [0], [], 0, 2**64), OverflowError, ""),
    (lambda d: d.add_measure(0.0, 0), TypeError, "argument 'qubit': "),
    (lambda d: d.bind([("a", 1.0)]), TypeError, "argument 'values': "),
    (lambda d: d.bind({1: 1.0}), TypeError, "argument 'values': "),
    (lambda d: d.update_parameters({"a": "x"}), TypeError, "argument 'values': "),
    (lambda d: d.count_ops(1), TypeError, "argument 'op_name': "),
    (lambda d: d.pauli_twirl_gates(-1), OverflowError, ""),
    (lambda d: QuantumDAG(-1, 0), OverflowError, ""),
    (lambda d: QuantumDAG(1), TypeError, "QuantumDAG.__new__() missing 1 required positional argument: 'n_cbits'"),
])
def test_argument_errors(call, exc, text):
    dag = QuantumDAG(2, 1)
    if exc is None:
        call(dag)
        assert dag.gate_count() == 1
        return
    with pytest.raises(exc) as info:
        call(dag)
    assert type(info.value) is exc and str(info.value).startswith(text)
