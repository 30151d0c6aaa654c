"""GateSequence from Python: appending, conversions, the quantum-volume builder and its twirl."""
import numpy as np
import pytest

from _kq_core import GateSequence, QuantumDAG
from helpers import UNDER_ASAN, internal_failure, observe

METHODS = {
    "with_capacity": ("(n_qubits, n_cbits, expected_gates)", None),
    "from_qv_circuit": ("(n_qubits, n_cbits, depth, perms, angles)", None),
    "add_gate": ("($self, name, qubits, params)", "Add a single gate.  Gate name is case-insensitive (uppercased)."),
    "add_unitary": ("($self, qubits, matrix)", None),
    "extend": ("($self, records)",
               "Batch-extend from a list of (name, qubits, params) tuples.\nEach tuple: (str, list[int], list[float])."),
    "gate_count": ("($self)", "Number of gates (alias)."),
    "n_qubits": ("($self)", "Number of qubits."),
    "n_cbits": ("($self)", "Number of classical bits."),
    "to_gate_records": ("($self)", "Export as Python-compatible list of (name, qubits, params) tuples."),
    "to_dag": ("($self)", "Convert to a QuantumDAG for compilation."),
    "pauli_twirl": ("($self, seed)", None),
}
FIRST_LINES = {
    "with_capacity": "Pre-allocate for expected gate count",
    "from_qv_circuit": "Build a Quantum Volume circuit entirely in native code",
    "add_unitary": "Add an opaque unitary matrix gate.",
    "pauli_twirl": "Pauli-twirl this gate sequence",
}


def test_methods_docstrings_and_table_order():
    assert [n for n in vars(GateSequence) if n in METHODS] == list(METHODS)
    for name, (signature, doc) in METHODS.items():
        method = getattr(GateSequence, name)
        assert method.__text_signature__ == signature, name
        if doc is None:
            assert method.__doc__.startswith(FIRST_LINES[name]), name
        else:
            assert method.__doc__ == doc, name
    assert GateSequence.pauli_twirl.__doc__.endswith(
        "\nReturns a new GateSequence with Pauli sandwiches around CX/CZ gates.")


def test_new_list_and_appending():
    s = GateSequence(3, 2)
    assert (repr(s), len(s), s.gate_count(), s.n_qubits(), s.n_cbits()) == (
        "GateSequence(n_qubits=3, n_gates=0)", 0, 0, 3, 2)
    s.add_gate("h", [0], [])
    s.add_gate("Cx", [0, 1], [])
    s.add_gate("rz", [99], [0.5, 2])
    s.add_gate("stra\u00dfe", [], [])
    s.add_unitary([0, 1], np.eye(4, dtype=complex))
    s.extend([("cx", [1, 2], []), ("Foo", [0], [1.5, -2.0])])
    s.extend([])
    assert s.to_gate_records() == [("H", [0], []), ("CX", [0, 1], []), ("RZ", [99], [0.5, 2.0]), ("STRASSE", [], []),
                                   ("UNITARY", [0, 1], []), ("cx", [1, 2], []), ("Foo", [0], [1.5, -2.0])]
    assert (len(s), repr(s)) == (7, "GateSequence(n_qubits=3, n_gates=7)")


@pytest.mark.parametrize("call,exc,text", [
    (lambda s: s.add_gate("h", [0], ["a"]), TypeError, "argument 'params': "),
    (lambda s: s.add_gate("h", [-1], []), OverflowError, ""),
    (lambda s: s.add_gate(b"h", [0], []), TypeError, "argument 'name': "),
    (lambda s: s.extend([("h", [0], []), ("x", "0", [])]), TypeError, "argument 'records': "),
    (lambda s: s.extend([("h", [0], []), ("x", [0])]), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
    (lambda s: s.extend([("h", [0], []), ["x", [0], []]]), TypeError, "argument 'records': "),
    (lambda s: s.extend("hx"), TypeError, "argument 'records': "),
    (lambda s: GateSequence.with_capacity(1, 1, -1), OverflowError, ""),
    (lambda s: GateSequence.from_qv_circuit(4, 0, 1, [0, 1, -2, 3], [0.0] * 8), OverflowError, ""),
    (lambda s: GateSequence.from_qv_circuit(4, 0, 1, [0, 1, 2, 3], "abcdefgh"), TypeError, "argument 'angles': "),
    (lambda s: s.pauli_twirl(2**64), OverflowError, ""),
])
def test_argument_errors_append_nothing(call, exc, text):
    s = GateSequence(2, 0)
    with pytest.raises(exc) as info:
        call(s)
    assert type(info.value) is exc and str(info.value).startswith(text)
    assert len(s) == 0


@pytest.mark.skipif(UNDER_ASAN, reason="needs std::bad_alloc from the system allocator")
@pytest.mark.parametrize("gates", [2**50, 2**62, 2**63, 2**64 - 1])
def test_with_capacity_beyond_memory_is_a_memory_error(gates):
    with pytest.raises(MemoryError):
        GateSequence.with_capacity(2, 0, gates)


def test_with_capacity():
    s = GateSequence.with_capacity(5, 1, 1000)
    assert (len(s), s.n_qubits(), s.n_cbits()) == (0, 5, 1)
    s.add_gate("x", [4], [])
    assert s.to_gate_records() == [("X", [4], [])]


def qv_records(n, depth, perms, angles):
    """The quantum-volume list spelled out gate by gate."""
    out, h = [], n // 2
    for layer in range(depth):
        for i in range(h):
            q, r = int(perms[layer * n + 2 * i]), int(perms[layer * n + 2 * i + 1])
            a = [float(x) for x in angles[4 * (layer * h + i):4 * (layer * h + i) + 4]]
            out += [("RY", [q], [a[0]]), ("RY", [r], [a[1]]), ("CNOT", [q, r], []), ("RY", [q], [a[2]]),
                    ("RY", [r], [a[3]])]
    return out


def test_from_qv_circuit():
    angles = [0.1 * k for k in range(1, 9)]
    s = GateSequence.from_qv_circuit(4, 0, 1, [3, 1, 0, 2], angles)
    assert s.to_gate_records() == [
        ("RY", [3], [angles[0]]), ("RY", [1], [angles[1]]), ("CNOT", [3, 1], []), ("RY", [3], [angles[2]]),
        ("RY", [1], [angles[3]]), ("RY", [0], [angles[4]]), ("RY", [2], [angles[5]]), ("CNOT", [0, 2], []),
        ("RY", [0], [angles[6]]), ("RY", [2], [angles[7]])]
    rng = np.random.default_rng(99)
    for n, depth in [(5, 3), (6, 2), (2, 4)]:
        perms = np.concatenate([rng.permutation(n) for _ in range(depth)]).astype(np.uint64)
        angles = rng.random(4 * depth * (n // 2))
        s = GateSequence.from_qv_circuit(n, 1, depth, perms, angles)
        assert s.to_gate_records() == qv_records(n, depth, perms, angles)
        assert (s.n_qubits(), s.n_cbits(), len(s)) == (n, 1, 5 * depth * (n // 2))
        s.to_dag()
    # Odd n: the last entry of the final layer is never needed.
    assert len(GateSequence.from_qv_circuit(5, 0, 2, list(range(9)), [0.0] * 16)) == 20
    for n, depth in [(1, 5), (0, 3), (4, 0)]:
        assert len(GateSequence.from_qv_circuit(n, 0, depth, [], [])) == 0


@pytest.mark.parametrize("n,depth,perms,angles,text", [
    (4, 1, 3, 8, "from_qv_circuit needs 4 perms entries for depth 1 on 4 qubits, got 3"),
    (4, 2, 7, 16, "from_qv_circuit needs 8 perms entries for depth 2 on 4 qubits, got 7"),
    (4, 1, 4, 7, "from_qv_circuit needs 8 angles for depth 1 on 4 qubits, got 7"),
    (5, 2, 8, 16, "from_qv_circuit needs 9 perms entries for depth 2 on 5 qubits, got 8"),
    (4, 2**64 - 1, 8, 16, "from_qv_circuit needs over 2^64 perms entries for depth 18446744073709551615 on 4 qubits"),
    (2**63, 3, 8, 16, "from_qv_circuit needs over 2^64 perms entries"),
])
def test_from_qv_circuit_refuses_short_inputs(n, depth, perms, angles, text):
    with pytest.raises(ValueError) as info:
        GateSequence.from_qv_circuit(n, 0, depth, list(range(perms)), [0.5] * angles)
    assert str(info.value).startswith(text)


@pytest.mark.parametrize("name,qubits,params,kind", [
    ("cx", [0, 1], [], "CNOT"), ("CNOT", [1, 0], [], "CNOT"), ("toffoli", [0, 1, 2], [], "CCX"),
    ("phase", [2], [0.5], "P"), ("u3", [0], [1.0], "u3"), ("Foo", [0, 1, 2], [1.0], "Foo"),
    ("cphase", [0, 1], [], "cphase"), ("input", [0], [], "input"),
])
def test_to_dag_names(name, qubits, params, kind):
    s = GateSequence(3, 0)
    s.extend([(name, qubits, params)])
    dag = s.to_dag()
    assert isinstance(dag, QuantumDAG) and dag.count_ops(kind) == 1 and dag.gate_count() == 1
    assert (dag.n_qubits(), dag.n_cbits()) == (3, 0)


@pytest.mark.parametrize("build,exc,text", [
    (lambda s: s.add_gate("h", [99], []), "internal", "Qubit 99 out of range (circuit has 2 qubits)"),
    (lambda s: s.add_gate("CX", [1, 1], []), "internal", "Duplicate qubit index 1 in gate CNOT"),
    (lambda s: s.add_gate("cx", [0], []), ValueError, "Gate CNOT expects 2 qubits, got 1"),
    (lambda s: s.add_unitary([0], np.eye(4, dtype=complex)), ValueError, "Gate UNITARY expects 2 qubits, got 1"),
    (lambda s: s.add_unitary([0, 1], np.eye(2, dtype=complex)), ValueError, "Gate UNITARY expects 1 qubit, got 2"),
])
def test_to_dag_refuses_bad_gates(build, exc, text):
    s = GateSequence(2, 0)
    s.add_gate("h", [0], [])
    build(s)
    if exc == "internal":
        assert internal_failure(s.to_dag) == text
    else:
        with pytest.raises(exc) as info:
            s.to_dag()
        assert str(info.value) == text
    assert len(s) == 2


def test_unitary_gate_becomes_a_unitary_operation():
    s = GateSequence(2, 0)
    s.add_gate("x", [1], [])
    s.add_unitary([0], np.eye(2, dtype=complex))
    dag = s.to_dag()
    assert dag.count_ops("UNITARY") == 1
    assert dag.to_gate_records() == [("x", [1], []), ("unknown", [0], [])]


# Twirls of three gates named exactly "CX" on (0, 1), (2, 3), (4, 5): the rows the seed's
# generator gives, and the frames of the CNOT table behind them.
CNOT_FRAMES = ["IIII", "IXIX", "IZZZ", "IYZY", "XIXX", "XXXI", "XYYZ",
               "ZIZI", "ZXZX", "ZZIZ", "ZYIY", "YIYX", "YXYI", "YZXY"]


def frames_of(records, pairs):
    frames = [["I"] * 4 for _ in range(pairs)]
    seen = [False] * pairs
    for name, qubits, _ in records:
        if qubits[0] >= 2 * pairs:
            continue
        j = qubits[0] // 2
        if len(qubits) == 1:
            frames[j][(2 if seen[j] else 0) + qubits[0] % 2] = name
        else:
            seen[j] = True
    return ["".join(f) for f in frames]


@pytest.mark.parametrize("seed,rows", [(0, [1, 10, 5]), (42, [11, 1, 5]), (0x5DEECE66D, [13, 13, 7])])
def test_pauli_twirl_rows(seed, rows):
    s = GateSequence(1010, 1)
    s.extend([("cx", [1000, 1001], []), ("CX", [0, 1], [0.25]), ("CX", [1000, 1001, 1002], []),
              ("CNOT", [2, 3], []), ("Cz", [1000, 1001], []), ("CX", [4, 5], []), ("CX", [1003], [])])
    out = s.pauli_twirl(seed)
    assert isinstance(out, GateSequence) and out is not s
    assert (out.n_qubits(), out.n_cbits()) == (1010, 1)
    records = out.to_gate_records()
    assert frames_of(records, 3) == [CNOT_FRAMES[r] for r in rows]
    assert [r for r in records if r[1][0] >= 1000] == [r for r in s.to_gate_records() if r[1][0] >= 1000]
    assert ("CX", [0, 1], [0.25]) in records
    assert out.to_gate_records() == s.pauli_twirl(seed).to_gate_records()
    assert len(s) == 7


def test_pauli_twirl_cz_rows_and_untwirled_lists():
    s = GateSequence(2, 0)
    s.add_gate("cz", [0, 1], [])
    seed9 = next(seed for seed in range(1000) if frames_of(s.pauli_twirl(seed).to_gate_records(), 1) == ["ZZZZ"])
    assert s.pauli_twirl(seed9).to_gate_records() == [("Z", [0], []), ("Z", [1], []), ("CZ", [0, 1], []),
                                                      ("Z", [0], []), ("Z", [1], [])]
    plain = GateSequence(3, 0)
    plain.extend([("H", [0], []), ("CY", [0, 1], []), ("cx", [1, 2], []), ("CX", [0, 1, 2], [])])
    assert plain.pauli_twirl(5).to_gate_records() == plain.to_gate_records()


def test_pauli_twirl_carries_unitary_matrices():
    # A one-qubit matrix listed on two qubits is refused by to_dag only while the gate still
    # holds its matrix (without it the gate would be an unknown name taking any qubits).
    for seed in range(6):
        s = GateSequence(3, 0)
        s.add_gate("CX", [0, 1], [])
        s.add_unitary([2], np.eye(2, dtype=complex))
        s.add_gate("CZ", [1, 2], [])
        s.add_unitary([0, 1], np.eye(2, dtype=complex))
        out = s.pauli_twirl(seed)
        with pytest.raises(ValueError, match="Gate UNITARY expects 1 qubit, got 2"):
            out.to_dag()
        good = GateSequence(3, 0)
        good.add_gate("CX", [0, 1], [])
        good.add_unitary([2], np.eye(2, dtype=complex))
        good.add_gate("CZ", [1, 2], [])
        good.add_unitary([0, 1], np.eye(4, dtype=complex))
        assert good.pauli_twirl(seed).to_dag().count_ops("UNITARY") == 2


@pytest.mark.parametrize("call,action,conflict", [
    (lambda s, p: s.add_gate("h", [p], []), lambda s: len(s), "Already mutably borrowed"),
    (lambda s, p: s.add_unitary([p], np.eye(2, dtype=complex)), lambda s: s.to_gate_records(),
     "Already mutably borrowed"),
    (lambda s, p: s.extend([("h", [p], [])]), lambda s: repr(s), "Already mutably borrowed"),
    (lambda s, p: s.add_gate("h", [0], [p]), lambda s: s.extend([]), "Already borrowed"),
    (lambda s, p: s.pauli_twirl(p), lambda s: s.add_gate("x", [0], []), "Already borrowed"),
])
def test_borrow_conflicts_during_argument_conversion(call, action, conflict):
    s = GateSequence(2, 0)
    probe, seen = observe(lambda: action(s))
    call(s, probe)
    assert seen == [conflict]
    s.add_gate("x", [1], [])
