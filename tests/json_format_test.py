"""QuantumDAG.to_json / QuantumDAG.from_json: the file text, round trips that keep what the
circuit means, and the errors."""
import json
import random

import numpy as np
import pytest

from _kq_core import GateSequence, QuantumDAG
from helpers import internal_failure

ONE_QUBIT = ["h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "sxdg", "id", "reset"]
ONE_ANGLE = ["rx", "ry", "rz", "r1", "p"]
TWO_QUBIT = ["cx", "cz", "cy", "swap", "iswap", "ecr"]
TWO_ANGLE = ["rzz", "rxx", "ryy", "crx", "crz", "cp"]


def random_circuit(rng, n, n_cbits, n_ops, *, symbols=True, conditions=True, unitaries=True):
    dag = QuantumDAG(n, n_cbits)
    angle = lambda: rng.choice(["theta", "phi"]) if symbols and rng.random() < 0.3 else rng.uniform(-4, 4)  # noqa: E731
    for _ in range(n_ops):
        kind = rng.randrange(7)
        qs = rng.sample(range(n), min(n, 3))
        if kind == 0:
            name, args = rng.choice(ONE_QUBIT), (qs[:1], [])
        elif kind == 1:
            name, args = rng.choice(ONE_ANGLE), (qs[:1], [angle()])
        elif kind == 2 and n >= 2:
            name, args = rng.choice(TWO_QUBIT + TWO_ANGLE + ["cu"]), (qs[:2], [angle(), angle(), angle()])
        elif kind == 3 and n >= 3:
            name, args = rng.choice(["ccx", "cswap"]), (qs[:3], [])
        elif kind == 4 and n_cbits:
            dag.add_measure(qs[0], rng.randrange(n_cbits))
            continue
        elif kind == 5 and unitaries:
            k = min(n, rng.choice([1, 2]))
            m = np.linalg.qr(np.array([[complex(rng.gauss(0, 1), rng.gauss(0, 1)) for _ in range(2**k)]
                                       for _ in range(2**k)]))[0]
            dag.add_unitary(qs[:k], m)
            continue
        else:
            name, args = "u", (qs[:1], [angle(), angle(), angle()])
        if conditions and n_cbits and rng.random() < 0.25:
            dag.add_gate_cond(name, *args, rng.randrange(n_cbits), rng.randrange(2))
        else:
            dag.add_gate(name, *args)
    return dag


def test_rows_docstrings_and_place_in_the_method_order():
    names = list(vars(QuantumDAG))
    assert names.index("update_parameters") < names.index("to_json") < names.index("to_unitary")
    assert names.index("pauli_twirl_gates") + 1 == names.index("from_json")
    assert QuantumDAG.to_json.__text_signature__ == "($self)"
    assert QuantumDAG.to_json.__doc__ == "Serialize to JSON."
    assert QuantumDAG.from_json.__text_signature__ == "(json)"
    assert QuantumDAG.from_json.__doc__ == "Deserialize from JSON."


# Python's own json module as the independent writer: for plain circuits whose numbers
# print the same in both (no exponents), the text is json.dumps(indent=2) of its records.
def test_plain_text_is_what_the_standard_writer_makes():
    dag = QuantumDAG(3, 2)
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    dag.add_gate("rx", [1], [0.5])
    dag.add_gate("u", [2], ["theta", 0.25, "theta"])
    dag.add_gate("rz", [0], ["phi"])
    dag.add_gate("barrier", [0, 2], [])
    dag.add_measure(1, 0)
    expected = {
        "n_qubits": 3, "n_cbits": 2,
        "instructions": [
            {"op_type": "H", "qubits": [0], "classical_bits": [], "params": [], "param_names": []},
            {"op_type": "CNOT", "qubits": [0, 1], "classical_bits": [], "params": [], "param_names": []},
            {"op_type": "Rx", "qubits": [1], "classical_bits": [], "params": [0.5], "param_names": [""]},
            {"op_type": "U", "qubits": [2], "classical_bits": [], "params": [0.0, 0.25, 0.0],
             "param_names": ["theta", "", "theta"]},
            {"op_type": "Rz", "qubits": [0], "classical_bits": [], "params": [0.0], "param_names": ["phi"]},
            {"op_type": "Barrier", "qubits": [0, 2], "classical_bits": [], "params": [], "param_names": []},
            {"op_type": "Measure", "qubits": [1], "classical_bits": [0], "params": [], "param_names": []},
        ],
        "metadata": {"name": None, "target_backend": None, "optimization_level": 0},
        "parameters": ["theta", "phi"],
    }
    assert dag.to_json() == json.dumps(expected, indent=2)
    rng = random.Random(5)
    for _ in range(20):
        plain = random_circuit(rng, rng.randint(1, 4), rng.randint(0, 2), rng.randint(0, 25),
                               conditions=False, unitaries=False)
        text = plain.to_json()
        if "e-" not in text and "e1" not in text:
            assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)


def unitary_of(dag, names):
    values = {name: 0.37 * (k + 1) for k, name in enumerate(names)}
    return dag.bind(values).to_unitary()


@pytest.mark.parametrize("seed", range(12))
def test_round_trip_keeps_what_the_circuit_means(seed):
    rng = random.Random(seed)
    n, n_cbits = rng.randint(1, 4), rng.randint(0, 3)
    dag = random_circuit(rng, n, n_cbits, rng.randint(0, 30))
    text = dag.to_json()
    back = QuantumDAG.from_json(text)
    assert back.to_json() == text
    assert repr(back) == repr(dag)
    assert back.parameter_names() == dag.parameter_names()
    for kind in ["H", "CNOT", "UNITARY", "Measure", "U", "Rx"]:
        assert back.count_ops(kind) == dag.count_ops(kind)
    if '"condition"' in text or '"classical_bits": [\n' in text:
        bound = {name: 0.5 for name in dag.parameter_names()}
        assert back.bind(bound).simulate_dynamic(200, seed) == dag.bind(bound).simulate_dynamic(200, seed)
    else:
        np.testing.assert_array_equal(unitary_of(back, back.parameter_names()),
                                      unitary_of(dag, dag.parameter_names()))


def test_custom_operations_from_gate_lists_survive():
    seq = GateSequence(3, 0)
    seq.add_gate("my_gate", [2, 0], [0.5, 1.5])
    seq.add_gate("h", [1], [])
    seq.add_unitary([1], np.array([[0, 1j], [1j, 0]]))
    dag = seq.to_dag()
    back = QuantumDAG.from_json(dag.to_json())
    assert back.to_json() == dag.to_json()
    assert back.count_ops("MY_GATE") == 1 and back.count_ops("UNITARY") == 1
    assert back.to_gate_records() == dag.to_gate_records()


def test_unitary_matrix_travels_in_the_extra_key():
    m = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, -1]], dtype=complex)
    dag = QuantumDAG(2, 0)
    dag.add_unitary([1, 0], m)
    record = json.loads(dag.to_json())["instructions"][0]
    assert record["op_type"] == "UNITARY" and record["params"] == []
    assert np.array_equal(np.array([[complex(*z) for z in row] for row in record["matrix"]]), m)
    np.testing.assert_array_equal(QuantumDAG.from_json(dag.to_json()).to_unitary(), dag.to_unitary())


@pytest.mark.parametrize("text,message", [
    ("5", "invalid type: integer `5`, expected struct SerializedCircuit at line 1 column 1"),
    ("{}", "missing field `n_qubits` at line 1 column 2"),
    ('{"n_qubits": 1, "n_cbits": 0, "gates": []} x', "trailing characters at line 1 column 44"),
    ('{"n_qubits": 1048577, "n_cbits": 0, "gates": []}',
     "n_qubits = 1048577 exceeds the limit of 1048576 for circuit files"),
    ('{"n_qubits": 2, "n_cbits": 0, "gates": [["CNOT", [0], [], []]]}', "Gate CNOT expects 2 qubits, got 1"),
    ('{"n_qubits": 2, "n_cbits": 1, "gates": [["X", [], [0], []]]}',
     'instruction 0 ("X"): classical bits but no qubit to measure'),
])
def test_refusals_are_value_errors(text, message):
    with pytest.raises(ValueError) as e:
        QuantumDAG.from_json(text)
    assert str(e.value) == message


def test_circuit_model_stops_and_argument_types():
    assert internal_failure(lambda: QuantumDAG.from_json(
        '{"n_qubits": 2, "n_cbits": 0, "gates": [["CNOT", [0, 2], [], []]]}')) == \
        "Qubit 2 out of range (circuit has 2 qubits)"
    assert internal_failure(lambda: QuantumDAG.from_json(
        '{"n_qubits": 2, "n_cbits": 0, "gates": [["CNOT", [1, 1], [], []]]}')) == \
        "Duplicate qubit index 1 in gate CNOT"
    with pytest.raises(TypeError):
        QuantumDAG.from_json(b"{}")
    with pytest.raises(TypeError):
        QuantumDAG.from_json()


def test_non_finite_values_are_written_null_and_refused():
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], [float("nan")])
    text = dag.to_json()
    assert '"params": [\n        null\n      ]' in text
    with pytest.raises(ValueError, match=r"^invalid type: null, expected f64 at line 13 column 0$"):
        QuantumDAG.from_json(text)
