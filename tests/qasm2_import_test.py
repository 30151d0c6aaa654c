"""QuantumDAG.from_qasm2 against qiskit's OpenQASM 2 loader.

Our importer maps operand k of n qubits to qubit n - 1 - k, qiskit keeps k: every
comparison reverses the qubit order. qelib1.inc's rz differs from ours by a global phase,
so operators and states are compared up to one."""
import glob
import math
import os
import random

import numpy as np
import pytest
from qiskit import qasm2
from qiskit.quantum_info import Operator

from _kq_core import QuantumDAG
from helpers import internal_failure
from reference import apply

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = next((d for d in (os.path.join(ROOT, "..", "shared", "data", "qasmbench"),
                         os.path.join(ROOT, "..", "..", "shared", "data", "qasmbench")) if os.path.isdir(d)), None)
HEAD = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'


def reference(text):
    return qasm2.loads(text, custom_instructions=qasm2.LEGACY_CUSTOM_INSTRUCTIONS)


def reversal(n):
    """Basis index with the qubit order reversed, for every index."""
    idx = np.arange(2**n)
    out = np.zeros_like(idx)
    for b in range(n):
        out |= ((idx >> b) & 1) << (n - 1 - b)
    return out


def assert_equal_up_to_phase(ours, ref, atol=1e-9):
    k = np.argmax(np.abs(ref))
    phase = ours.flat[k] / ref.flat[k]
    assert abs(abs(phase) - 1) < atol
    np.testing.assert_allclose(ours, phase * ref, atol=atol)


def assert_same_operator(text):
    ref = reference(text)
    perm = reversal(ref.num_qubits)
    ours = QuantumDAG.from_qasm2(text)
    assert ours.n_qubits() == ref.num_qubits
    assert_equal_up_to_phase(ours.to_unitary(), Operator(ref).data[np.ix_(perm, perm)])


def test_refusals_are_value_errors_and_a_repeated_qubit_the_internal_error():
    with pytest.raises(ValueError, match="^Could not parse QASM: no qubit declaration found$"):
        QuantumDAG.from_qasm2("")
    with pytest.raises(ValueError, match=r"^Could not parse QASM: line 2: gate 'cx' acts on 2 qubits, got 1$"):
        QuantumDAG.from_qasm2("qreg q[2];\ncx q[0];")
    assert internal_failure(lambda: QuantumDAG.from_qasm2("qreg q[2];\ncx q[0], q[0];")) == \
        "Duplicate qubit index 1 in gate CNOT"


# Every gate of qelib1.inc: (name, parameters, qubits).
QELIB1 = [
    ("u3", 3, 1), ("u2", 2, 1), ("u1", 1, 1), ("cx", 0, 2), ("id", 0, 1), ("u0", 1, 1), ("u", 3, 1), ("p", 1, 1),
    ("x", 0, 1), ("y", 0, 1), ("z", 0, 1), ("h", 0, 1), ("s", 0, 1), ("sdg", 0, 1), ("t", 0, 1), ("tdg", 0, 1),
    ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1), ("sx", 0, 1), ("sxdg", 0, 1), ("cz", 0, 2), ("cy", 0, 2),
    ("swap", 0, 2), ("ch", 0, 2), ("ccx", 0, 3), ("cswap", 0, 3), ("crx", 1, 2), ("cry", 1, 2), ("crz", 1, 2),
    ("cu1", 1, 2), ("cp", 1, 2), ("cu3", 3, 2), ("csx", 0, 2), ("cu", 4, 2), ("rxx", 1, 2), ("rzz", 1, 2),
    ("rccx", 0, 3), ("rc3x", 0, 4), ("c3x", 0, 4), ("c3sqrtx", 0, 4), ("c4x", 0, 5), ("U", 3, 1), ("CX", 0, 2),
]


def test_the_gate_table_covers_qelib1():
    names = {c.name for c in qasm2.LEGACY_CUSTOM_INSTRUCTIONS} - {"delay"}
    assert names <= {name for name, _, _ in QELIB1}


@pytest.mark.parametrize("name,n_params,n_qubits", QELIB1, ids=[g[0] for g in QELIB1])
def test_every_qelib1_gate_means_what_qiskit_reads(name, n_params, n_qubits):
    rng = random.Random(name)
    n = n_qubits + 1
    params = ",".join(f"{rng.uniform(-3, 3):.6f}" for _ in range(n_params)) if name != "u0" else "2"
    operands = ",".join(f"q[{k}]" for k in rng.sample(range(n), n_qubits))
    # A layer of rotations first, so that a phase on one branch shows.
    prep = "".join(f"ry({0.3 + k}) q[{k}];\n" for k in range(n))
    assert_same_operator(f"{HEAD}qreg q[{n}];\n{prep}{name}{f'({params})' if params else ''} {operands};\n")


FILES = {
    "registers and broadcast": HEAD + "qreg a[2];\nqreg b[2];\nh a;\ncx a, b;\ncx a[0], b;\nrz(0.3) b[1];\n"
                                      "barrier a, b[0];\ncz b, a;\n",
    "user gates": HEAD + "gate g(t, s) x, y { rx(t) x; cu1(s*2) x, y; h y; }\n"
                         "gate k x, y, z { g(0.1, -0.2) z, x; ccx x, y, z; barrier x, y; }\n"
                         "qreg q[3];\nk q[2], q[0], q[1];\ng(1, 2) q[1], q[2];\n",
    "comments, CRLF and statements across lines": HEAD.replace("\n", "\r\n") +
        "// a comment naming q[7] and (brackets\r\nqreg q[2];\r\ncx\r\n   q[0],\r\n\tq[1]; // q[0]\r\n"
        "u3(0.1,\r\n 0.2, 0.3) q[1];\r\n",
    "a gate over registers of several sizes": HEAD + "qreg q[3];\nqreg r[1];\nry(0.5) q;\ncx q, r[0];\n"
                                                     "rxx(0.2) r[0], q[1];\n",
}


@pytest.mark.parametrize("text", FILES.values(), ids=list(FILES))
def test_small_files_mean_what_qiskit_reads(text):
    assert_same_operator(text)


EXPRESSIONS = ["-1+2", "(1+2)", "1/2", "pi*1e-3", "-2^2", "2^3^2", "-pi/2+pi", "sin(pi/3)*2", "exp(1)",
               "ln(2.5)", "sqrt(2)/2", "tan(0.3)", "1e-3", "-(1-2)*3^2", "cos(-pi)", "2*-3", "2^-1", "1.5E+2/3",
               "pi/4*3-1", "((((1))))"]


@pytest.mark.parametrize("expr", EXPRESSIONS)
def test_parameter_values_match_qiskit(expr):
    text = f"{HEAD}qreg q[1];\nrz({expr}) q[0];\n"
    want = float(reference(text).data[0].operation.params[0])
    [(_, _, [got])] = QuantumDAG.from_qasm2(text).to_gate_records()
    assert got == pytest.approx(want, rel=1e-15, abs=1e-15)


# Gates the reference loader and our importer both keep as one operation.
MAPPED = {"reset", "cx", "id", "x", "y", "z", "h", "s", "sdg", "t", "tdg", "rx", "ry", "rz", "sx", "sxdg", "cz", "cy",
          "swap", "ccx", "cswap", "crx", "crz", "rzz", "rxx", "u3", "u2", "u1", "u0", "u", "p", "cu1", "cp", "cu3"}


# Their names and parameters as our records.
def as_record(name, params):
    if name in ("u3", "u", "U"):
        return "u", params
    if name == "u2":
        return "u", [math.pi / 2, *params]
    if name in ("u1", "p"):
        return "p", params
    if name in ("cu1", "cp"):
        return "cp", params
    if name == "cu3":
        return "cu", params
    if name == "u0":
        return "id", []
    return name, params


def reference_leaves(circ):
    """The loaded circuit as (operation, qubit indices) of kept gates: definitions inlined,
    conditioned blocks opened, barriers set aside."""
    out = []

    def walk(c, qubit_of):
        for inst in c.data:
            op = inst.operation
            qs = [qubit_of[c.find_bit(q).index] for q in inst.qubits]
            if op.name == "if_else":
                walk(op.blocks[0], qs)
            elif op.name in MAPPED or op.name == "measure":
                out.append((op, qs))
            elif op.name != "barrier":
                walk(op.definition, qs)

    walk(circ, list(range(circ.num_qubits)))
    return out


def reference_state(leaves, n):
    """|0...0> through the leaves' own matrices (qiskit's order: qubit k = bit k)."""
    state = np.zeros(2**n, dtype=complex)
    state[0] = 1
    for op, qs in leaves:
        state = apply(state, n, qs[::-1], op.to_matrix())  # qiskit matrices: first qubit = low bit
    return state


REFUSED = {
    "cc_n12": "line 31: a condition on register 'cr' of 12 bits cannot be represented",
    "ipea_n2": "line 35: a condition on register 'c' of 4 bits cannot be represented",
    "qec_sm_n5": "line 17: a condition on register 'syn' of 2 bits cannot be represented",
    "shor_n5": "line 13: a condition on register 'c' of 5 bits cannot be represented",
    "vqe_uccsd_n6": "line 2286: unknown register 'q'",
    "vqe_uccsd_n8": "line 10813: unknown register 'q'",
}
REAL = sorted(glob.glob(os.path.join(DATA, "*.qasm"))) if DATA else []


def test_the_shared_files_are_there():
    assert len(REAL) >= 40, "the shared OpenQASM 2 files are missing"


@pytest.mark.parametrize("path", REAL, ids=[os.path.basename(p)[:-5] for p in REAL])
def test_real_files_match_qiskit(path):
    name = os.path.basename(path)[:-5]
    text = open(path).read()
    if name in REFUSED:
        with pytest.raises(ValueError, match="^Could not parse QASM: " + REFUSED[name]):
            QuantumDAG.from_qasm2(text)
        return
    ref = reference(text)
    ours = QuantumDAG.from_qasm2(text)
    n = ref.num_qubits
    assert ours.n_qubits() == n and ours.n_cbits() == max(n, ref.num_clbits)
    leaves = reference_leaves(ref)
    want = [(*as_record(op.name, [float(p) for p in op.params]), [n - 1 - q for q in qs])
            for op, qs in leaves if op.name != "measure"]
    got = [r for r in ours.to_gate_records() if r[0] != "measure"]
    assert [(g, qs) for g, qs, _ in got] == [(g, qs) for g, _, qs in want]
    for (_, _, a), (_, b, _) in zip(got, want):
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-12)
    if any(op.name in ("measure", "reset") for op, _ in leaves[:len(leaves) - ref.count_ops().get("measure", 0)]):
        return  # measured or reset before the end: no single final state
    if "if_else" in ref.count_ops():
        return
    unitary = [(op, qs) for op, qs in leaves if op.name != "measure"]
    assert_equal_up_to_phase(ours.simulate(), reference_state(unitary, n)[reversal(n)])
