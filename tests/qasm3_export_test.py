"""QuantumDAG.to_qasm3: the text parses with openqasm3.parse and means the circuit.

The meaning is checked by interpreting the parsed program with the stdgates.inc
definitions written out here (qubit q = bit q, first listed qubit = high local bit)."""
import cmath
import math
import random

import numpy as np
import openqasm3
import pytest
from openqasm3 import ast

from _kq_core import QuantumDAG
from helpers import internal_failure
from reference import apply

I2 = np.eye(2, dtype=complex)


def U(theta, phi, lam):
    c, s = math.cos(theta / 2), math.sin(theta / 2)
    return np.array([[c, -cmath.exp(1j * lam) * s], [cmath.exp(1j * phi) * s, cmath.exp(1j * (phi + lam)) * c]])


def ctrl(m):
    k = m.shape[0]
    out = np.eye(2 * k, dtype=complex)
    out[k:, k:] = m
    return out


def rz(t):
    return np.diag([cmath.exp(-0.5j * t), cmath.exp(0.5j * t)])


X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)
H = np.array([[1, 1], [1, -1]]) / math.sqrt(2)
SX = np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]) / 2
SWAP = np.eye(4, dtype=complex)[[0, 2, 1, 3]]

# stdgates.inc by its definitions.
STDGATES = {
    "x": lambda: X, "y": lambda: Y, "z": lambda: Z, "h": lambda: H, "id": lambda: I2,
    "s": lambda: np.diag([1, 1j]), "sdg": lambda: np.diag([1, -1j]),
    "t": lambda: np.diag([1, cmath.exp(0.25j * math.pi)]), "tdg": lambda: np.diag([1, cmath.exp(-0.25j * math.pi)]),
    "sx": lambda: SX,
    "rx": lambda t: U(t, -math.pi / 2, math.pi / 2), "ry": lambda t: U(t, 0, 0), "rz": rz,
    "p": lambda t: np.diag([1, cmath.exp(1j * t)]), "U": U,
    "cx": lambda: ctrl(X), "cy": lambda: ctrl(Y), "cz": lambda: ctrl(Z), "swap": lambda: SWAP,
    "crx": lambda t: ctrl(U(t, -math.pi / 2, math.pi / 2)), "crz": lambda t: ctrl(rz(t)),
    "cp": lambda t: ctrl(np.diag([1, cmath.exp(1j * t)])),
    "ccx": lambda: ctrl(ctrl(X)), "cswap": lambda: ctrl(SWAP),
}

BINARY = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "/": lambda a, b: a / b}


def value(e, env):
    if isinstance(e, (ast.FloatLiteral, ast.IntegerLiteral)):
        return float(e.value)
    if isinstance(e, ast.Identifier):
        return math.pi if e.name == "pi" else env[e.name]
    if isinstance(e, ast.UnaryExpression) and e.op.name == "-":
        return -value(e.expression, env)
    if isinstance(e, ast.BinaryExpression) and e.op.name in BINARY:
        return BINARY[e.op.name](value(e.lhs, env), value(e.rhs, env))
    raise AssertionError(f"unexpected expression {e}")


def index_of(operand, register):
    assert isinstance(operand, ast.IndexedIdentifier) and operand.name.name == register
    [[i]] = operand.indices
    return i.value


def condition_of(e):
    """(bit, value) of `c[k]` (1), `!c[k]` (0) or `c[k] == value`."""
    if isinstance(e, ast.UnaryExpression) and e.op.name == "!":
        return condition_of(e.expression)[0], 0
    if isinstance(e, ast.BinaryExpression) and e.op.name == "==":
        return condition_of(e.lhs)[0], e.rhs.value
    assert isinstance(e, ast.IndexExpression) and e.collection.name == "c"
    [bit] = e.index
    return bit.value, 1


class Interpreter:
    """Runs a parsed program as a list of events: ("gate", matrix, qubits, condition),
    ("measure", qubit, bit or None, condition), ("reset", qubit, condition), ("barrier", qubits)."""

    def __init__(self, program):
        self.gates, self.events = {}, []
        for s in program.statements:
            self.statement(s, None)

    def statement(self, s, cond):
        if isinstance(s, (ast.Include, ast.QubitDeclaration, ast.ClassicalDeclaration)):
            return
        if isinstance(s, ast.QuantumGateDefinition):
            self.gates[s.name.name] = s
        elif isinstance(s, ast.QuantumGate):
            qubits = [index_of(q, "q") for q in s.qubits]
            self.events.append(("gate", self.matrix(s, {}), qubits, cond))
        elif isinstance(s, ast.QuantumMeasurementStatement):
            bit = index_of(s.target, "c") if s.target else None
            self.events.append(("measure", index_of(s.measure.qubit, "q"), bit, cond))
        elif isinstance(s, ast.QuantumReset):
            self.events.append(("reset", index_of(s.qubits, "q"), cond))
        elif isinstance(s, ast.QuantumBarrier):
            self.events.append(("barrier", [index_of(q, "q") for q in s.qubits]))
        elif isinstance(s, ast.BranchingStatement):
            assert cond is None and not s.else_block
            for inner in s.if_block:
                self.statement(inner, condition_of(s.condition))
        else:
            raise AssertionError(f"unexpected statement {s}")

    def matrix(self, g, env):
        args = [value(a, env) for a in g.arguments]
        name = g.name.name
        if name in STDGATES:
            m = STDGATES[name](*args)
        else:
            d = self.gates[name]
            local = {p.name: v for p, v in zip(d.arguments, args)}
            slots = [q.name for q in d.qubits]
            m = np.eye(2 ** len(slots), dtype=complex)
            for inner in d.body:
                qs = [slots.index(q.name) for q in inner.qubits]
                m = as_local(self.matrix(inner, local), qs, len(slots)) @ m
        for mod in reversed(g.modifiers):
            m = m.conj().T if mod.modifier.name == "inv" else ctrl(m)
        return m

    def run(self, state, n):
        for e in self.events:
            assert e[0] in ("gate", "barrier") and (e[0] == "barrier" or e[3] is None)
            if e[0] == "gate":
                state = apply(state, n, e[2], e[1])
        return state


def as_local(m, qs, k):
    """m on slots qs of k slots, slot 0 the high bit (the order gate arguments are listed in)."""
    out = np.zeros((2**k, 2**k), dtype=complex)
    for col in range(2**k):
        e = np.zeros(2**k, dtype=complex)
        e[col] = 1
        out[:, col] = apply(e, k, [k - 1 - s for s in qs], m)
    return out


# (add_gate name, qubits, parameters) for every kind add_gate makes.
KINDS = [("h", 1, 0), ("x", 1, 0), ("y", 1, 0), ("z", 1, 0), ("s", 1, 0), ("sdg", 1, 0), ("t", 1, 0),
         ("tdg", 1, 0), ("sx", 1, 0), ("sxdg", 1, 0), ("id", 1, 0), ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1),
         ("r1", 1, 1), ("u", 1, 3), ("p", 1, 1), ("cx", 2, 0), ("cz", 2, 0), ("cy", 2, 0), ("swap", 2, 0),
         ("iswap", 2, 0), ("ecr", 2, 0), ("rzz", 2, 1), ("rxx", 2, 1), ("ryy", 2, 1), ("crx", 2, 1), ("crz", 2, 1),
         ("cp", 2, 1), ("cu", 2, 3), ("ccx", 3, 0), ("cswap", 3, 0)]


def random_circuit(seed, n=4, n_ops=60):
    rng = random.Random(seed)
    dag = QuantumDAG(n, 0)
    for name, k, p in rng.sample(KINDS, len(KINDS)) + [rng.choice(KINDS) for _ in range(n_ops - len(KINDS))]:
        dag.add_gate(name, rng.sample(range(n), k), [rng.uniform(-7, 7) for _ in range(p)])
    return dag


@pytest.mark.parametrize("seed", range(4))
def test_export_of_every_kind_parses_and_means_the_circuit(seed):
    dag = random_circuit(seed)
    text = dag.to_qasm3()
    assert text.startswith('OPENQASM 3.0;\ninclude "stdgates.inc";\nqubit[4] q;\n\n')
    program = openqasm3.parse(text)
    rng = np.random.default_rng(seed)
    psi = rng.normal(size=16) + 1j * rng.normal(size=16)
    psi /= np.linalg.norm(psi)
    np.testing.assert_allclose(Interpreter(program).run(psi, 4), dag.to_unitary() @ psi, atol=1e-12)
    for name in ("iswap", "ecr", "rzz", "rxx", "ryy"):
        assert text.count(f"gate {name}") == 1


def test_measurements_conditions_resets_and_barriers_are_written():
    dag = QuantumDAG(3, 2)
    dag.add_gate("h", [0], [])
    dag.add_measure(0, 1)
    dag.add_measure(2, 0)
    dag.add_gate_cond("rzz", [1, 2], [0.5], 1, 1)
    dag.add_gate_cond("x", [2], [], 0, 0)
    dag.add_gate("barrier", [0, 2], [])
    dag.add_gate("reset", [1], [])
    events = Interpreter(openqasm3.parse(dag.to_qasm3())).events
    assert [(e[0], *e[2:]) if e[0] == "gate" else e for e in events] == [
        ("gate", [0], None), ("measure", 0, 1, None), ("measure", 2, 0, None), ("gate", [1, 2], (1, 1)),
        ("gate", [2], (0, 0)), ("barrier", [0, 2]), ("reset", 1, None)]


def test_qiskit_reads_an_exported_dynamic_circuit():
    from qiskit import qasm3

    dag = QuantumDAG(3, 3)
    dag.add_gate("h", [0], [])
    dag.add_measure(0, 1)
    dag.add_gate_cond("rzz", [1, 2], [0.5], 1, 1)
    dag.add_gate_cond("x", [2], [], 1, 0)
    dag.add_gate_cond("reset", [0], [], 1, 1)
    dag.add_measure(2, 0)
    circuit = qasm3.loads(dag.to_qasm3())

    def flat(c, qubits, clbits):
        out = []
        for inst in c.data:
            op = inst.operation
            qs = [qubits[c.find_bit(q).index] for q in inst.qubits]
            cs = [clbits[c.find_bit(b).index] for b in inst.clbits]
            if op.name == "if_else":
                bit, value = op.condition
                assert len(op.blocks) == 1  # no else branch
                out.append(("if", clbits[c.find_bit(bit).index], value, flat(op.blocks[0], qs, cs)))
            else:
                out.append((op.name, qs, cs, [float(p) for p in op.params]))
        return out

    assert flat(circuit, range(3), range(3)) == [
        ("h", [0], [], []), ("measure", [0], [1], []),
        ("if", 1, True, [("rzz", [1, 2], [], [0.5])]),
        ("if", 1, False, [("x", [2], [], [])]),
        ("if", 1, True, [("reset", [0], [], [])]),
        ("measure", [2], [0], [])]


def test_export_refuses_what_it_cannot_write():
    dag = QuantumDAG(1, 0)
    dag.add_unitary([0], np.eye(2, dtype=complex))
    with pytest.raises(ValueError, match="^Cannot write a Unitary operation as OpenQASM 3$"):
        dag.to_qasm3()
    unbound = QuantumDAG(1, 0)
    unbound.add_gate("rx", [0], ["theta"])
    assert internal_failure(unbound.to_qasm3) == "Cannot evaluate unbound variable 'theta'. Call dag.bind() first."
    assert "rx(0.25) q[0];" in unbound.bind({"theta": 0.25}).to_qasm3()


def test_export_then_import_reverses_the_qubit_order():
    dag = QuantumDAG(3, 0)
    dag.add_gate("cx", [0, 2], [])
    dag.add_gate("ry", [1], [0.5])
    text = dag.to_qasm3().replace('include "stdgates.inc";\n', "")
    back = QuantumDAG.from_qasm2(text)
    assert back.to_gate_records() == [("cx", [2, 0], []), ("ry", [1], [0.5])]
