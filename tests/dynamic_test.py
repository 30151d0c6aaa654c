"""QuantumDAG.simulate_dynamic against an independent transcription with its own ChaCha12."""

import numpy as np
import pytest

import _kq_core
from dynamic_reference import run_shots
from reference import ChaCha


def test_transcription_generator_matches_published_chacha20_block():
    # RFC 7539, 2.3.2 (20 rounds, block counter 1, nonce 09000000 4a000000 00000000).
    key = [0x03020100 + 0x04040404 * i for i in range(8)]
    rng = ChaCha(key, rounds=20, block=1 | (0x09000000 << 32), stream=(0x4A000000, 0))
    assert [rng.next_u32() for _ in range(4)] == [0xE4E7F110, 0x15593BD1, 0x1FDD0F50, 0xC47120A3]


def random_dynamic_ops(seed, n, n_cbits, length):
    """A seeded op list in the transcription's form, with measurements, resets and conditions."""
    rng = np.random.default_rng(seed)
    ops = []
    for _ in range(length):
        q = int(rng.integers(n))
        other = int((q + 1 + rng.integers(n - 1)) % n)
        cond = (int(rng.integers(n_cbits)), int(rng.integers(2))) if rng.random() < 0.3 else None
        kind = str(rng.choice(["H", "X", "Rx", "Ry", "CNOT", "Measure", "MeasureBit", "Reset"]))
        if kind in ("Rx", "Ry"):
            ops.append((kind, [q], [float(rng.uniform(-3, 3))], None, cond))
        elif kind == "CNOT":
            ops.append((kind, [q, other], [], None, cond))
        elif kind == "MeasureBit":
            # add_measure takes no condition.
            ops.append(("Measure", [q], [], int(rng.integers(n_cbits)), None))
        else:
            ops.append((kind, [q], [], None, cond))
    return ops


def build(n, n_cbits, ops):
    dag = _kq_core.QuantumDAG(n, n_cbits)
    for kind, qubits, params, clbit, cond in ops:
        if clbit is not None:
            dag.add_measure(qubits[0], clbit)
        elif cond is not None:
            dag.add_gate_cond(kind, qubits, params, cond[0], cond[1])
        else:
            dag.add_gate(kind, qubits, params)
    return dag


@pytest.mark.parametrize("seed", [3, 4, 5, 6])
def test_histograms_equal_the_transcription(seed):
    n, n_cbits = 3, 3
    ops = random_dynamic_ops(seed, n, n_cbits, 16)
    dag = build(n, n_cbits, ops)
    for shot_seed in (0, 2**64 - 1, 12345):
        assert dag.simulate_dynamic(50, shot_seed) == run_shots(n, n_cbits, ops, 50, shot_seed)


def test_feed_forward_teleports_the_measured_value():
    # Measure a |+> qubit into c0, copy it with a conditioned X: only 00 and 11 appear.
    dag = _kq_core.QuantumDAG(2, 1)
    dag.add_gate("h", [0], [])
    dag.add_measure(0, 0)
    dag.add_gate_cond("x", [1], [], 0, 1)
    hist = dag.simulate_dynamic(4000, 21)
    assert set(hist) == {"00", "11"}
    assert sum(hist.values()) == 4000
    assert abs(hist["11"] - 2000) < 5 * np.sqrt(1000)


def test_edges():
    dag = _kq_core.QuantumDAG(2, 0)
    dag.add_gate("h", [0], [])
    assert dag.simulate_dynamic(0, 1) == {}
    assert set(dag.simulate_dynamic(200, 1)) == {"00", "01"}
    assert dag.simulate_dynamic(30, 9) == dag.simulate_dynamic(30, 9)
    assert _kq_core.QuantumDAG(0, 0).simulate_dynamic(3, 0) == {"": 3}
    with pytest.raises(TypeError, match="^argument 'shots': "):
        dag.simulate_dynamic("3", 1)
    with pytest.raises(OverflowError):
        dag.simulate_dynamic(-1, 1)
