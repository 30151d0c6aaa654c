"""StabilizerTableau: gate rules and expectations against the dense statevector and Stim,
exact seeded sampling against independent sequential-measurement references, export, and
refusals."""
import itertools
import random

import numpy as np
import pytest
import stim

from _kq_core import StabilizerTableau

from helpers import internal_failure
from reference import ChaCha12, apply, gate_matrix, pauli_string_matrix, zero_state

ONE_QUBIT = ["H", "S", "SDG", "X", "Y", "Z", "SX", "SXDG"]
TWO_QUBIT = ["CX", "CNOT", "CZ", "CY", "SWAP"]
STIM_NAMES = {"H": "H", "S": "S", "SDG": "S_DAG", "X": "X", "Y": "Y", "Z": "Z", "SX": "SQRT_X",
              "SXDG": "SQRT_X_DAG", "CX": "CX", "CNOT": "CX", "CZ": "CZ", "CY": "CY", "SWAP": "SWAP"}


def random_clifford(n, depth, rng):
    """Records (name, qubits) using every gate name."""
    gates = []
    for _ in range(depth):
        if n >= 2 and rng.random() < 0.5:
            a, b = rng.sample(range(n), 2)
            gates.append((rng.choice(TWO_QUBIT), [a, b]))
        else:
            gates.append((rng.choice(ONE_QUBIT), [rng.randrange(n)]))
    return gates


def dense_state(n, gates):
    state = zero_state(n)
    for name, qubits in gates:
        state = apply(state, n, qubits, gate_matrix(name))
    return state


def stim_sim(n, gates):
    sim = stim.TableauSimulator()
    sim.set_num_qubits(n)
    circuit = stim.Circuit()
    for name, qubits in gates:
        circuit.append(STIM_NAMES[name], qubits)
    sim.do_circuit(circuit)
    return sim


def bits_of(paulis):
    """px, pz lists of a text like "XIZY" (character j = qubit j)."""
    return [int(c in "XY") for c in paulis], [int(c in "ZY") for c in paulis]


# ---------------------------------------------------------------------------------------
# Gate rules and expectations

@pytest.mark.parametrize("n,seed", [(1, 1), (2, 2), (3, 3), (4, 4), (5, 5)])
def test_every_pauli_expectation_matches_the_statevector(n, seed):
    rng = random.Random(seed)
    for _ in range(3):
        gates = random_clifford(n, 12 * n, rng)
        t = StabilizerTableau.from_gate_list(n, gates)
        psi = dense_state(n, gates)
        for codes in itertools.product(range(4), repeat=n):
            want = np.vdot(psi, pauli_string_matrix(list(codes), n) @ psi).real
            px = [int(c in (1, 2)) for c in codes]
            pz = [int(c in (2, 3)) for c in codes]
            assert t.pauli_expval(px, pz) == pytest.approx(want, abs=1e-9), (gates, codes)


@pytest.mark.parametrize("name", ONE_QUBIT + TWO_QUBIT)
def test_each_gate_rule_on_a_random_state(name):
    # One gate on top of a random state, every qubit pair: each rule against its matrix.
    n = 3
    rng = random.Random(name)
    prep = random_clifford(n, 30, rng)
    arity = 2 if name in TWO_QUBIT else 1
    for qubits in itertools.permutations(range(n), arity):
        gates = prep + [(name, list(qubits))]
        t = StabilizerTableau(n)
        for g, q in gates:
            t.apply_gate(g, q)
        psi = dense_state(n, gates)
        for codes in itertools.product(range(4), repeat=n):
            want = np.vdot(psi, pauli_string_matrix(list(codes), n) @ psi).real
            got = t.pauli_expval([int(c in (1, 2)) for c in codes], [int(c in (2, 3)) for c in codes])
            assert got == pytest.approx(want, abs=1e-9)


@pytest.mark.parametrize("n", [1, 63, 64, 65, 130, 1024])
def test_expectations_and_exported_rows_agree_with_stim(n):
    rng = random.Random(n)
    gates = random_clifford(n, 6 * n + 20, rng)
    t = StabilizerTableau.from_gate_list(n, gates)
    sim = stim_sim(n, gates)
    x, z, r = t.to_numpy()
    assert x.shape == z.shape == (2 * n, n) and r.shape == (2 * n,)

    def row(i):
        text = "".join("_XZY"[int(x[i, j]) + 2 * int(z[i, j])] for j in range(n))
        return stim.PauliString(("-" if r[i] else "+") + text)

    stabilizers = [row(n + i) for i in range(n)]
    for i, p in enumerate(stabilizers[:50]):
        assert sim.peek_observable_expectation(p) == 1
        assert t.pauli_expval(x[n + i].tolist(), z[n + i].tolist()) == (-1.0) ** int(r[n + i])
    # Products of stabilizers (with Y factors and signs from the multiplication) and
    # random strings, unsigned, against Stim.
    cases = []
    for _ in range(20):
        prod = stim.PauliString(n)
        for p in rng.sample(stabilizers, min(n, 1 + rng.randrange(6))):
            prod *= p
        cases.append(prod)
        cases.append(stim.PauliString.random(n))
    cases.append(stim.PauliString("Z" + "_" * (n - 1)))
    for p in cases:
        unsigned = p * p.sign.conjugate() if p.sign in (1j, -1j) else p * p.sign
        text = str(unsigned)[1:]
        px, pz = bits_of(text.replace("_", "I"))
        want = sim.peek_observable_expectation(unsigned)
        assert t.pauli_expval(px, pz) == want


def test_expectation_reads_only_the_low_bit_and_checks_lengths():
    t = StabilizerTableau(2)
    t.apply_gate("X", [0])
    assert t.pauli_expval([2, 254], [3, 0]) == -1.0  # Z on qubit 0
    assert t.pauli_expval([0, 0], [0, 0]) == 1.0
    assert internal_failure(lambda: t.pauli_expval([0], [0, 0])) == \
        "pauli_expval: px has 1 entries for a tableau of 2 qubits"
    assert internal_failure(lambda: t.pauli_expval([0, 0], [0])) == \
        "pauli_expval: pz has 1 entries for a tableau of 2 qubits"


def test_export_of_a_fresh_tableau_is_a_writable_snapshot():
    t = StabilizerTableau(3)
    x, z, r = t.to_numpy()
    assert x.dtype == z.dtype == r.dtype == np.uint8
    np.testing.assert_array_equal(x, np.vstack([np.eye(3), np.zeros((3, 3))]))
    np.testing.assert_array_equal(z, np.vstack([np.zeros((3, 3)), np.eye(3)]))
    np.testing.assert_array_equal(r, np.zeros(6))
    assert x.flags.writeable and r.flags.writeable
    x[0, 0] = 7
    t.apply_gate("X", [0])
    x2, _, r2 = t.to_numpy()
    assert x2[0, 0] == 1 and r2[3] == 1 and r[3] == 0
    assert [a.shape for a in StabilizerTableau(0).to_numpy()] == [(0, 0), (0, 0), (0,)]


# ---------------------------------------------------------------------------------------
# Sampling

def statevector_shots(n, gates, shots, base):
    """Measures qubits 0, 1, ... in turn on the dense state; a fair coin reads the top bit
    of one 32-bit draw of shot s's own generator."""
    psi0 = dense_state(n, gates)
    idx = np.arange(2**n)
    hist = {}
    for s in range(shots):
        rng = ChaCha12((base + s) % 2**64)
        psi = psi0.copy()
        key = ""
        for q in range(n):
            one = ((idx >> q) & 1) == 1
            p1 = float(np.sum(np.abs(psi[one]) ** 2))
            bit = (rng.next_u32() >> 31) if 0.25 < p1 < 0.75 else int(p1 > 0.5)
            psi = np.where(one == bool(bit), psi, 0)
            psi /= np.linalg.norm(psi)
            key += str(bit)
        hist[key] = hist.get(key, 0) + 1
    return hist


def stim_shots(n, gates, shots, base):
    """The same walk on Stim's simulator: peek_z decides, postselect_z collapses."""
    sim0 = stim_sim(n, gates)
    hist = {}
    for s in range(shots):
        rng = ChaCha12((base + s) % 2**64)
        sim = sim0.copy()
        key = []
        for q in range(n):
            z = sim.peek_z(q)
            if z == 0:
                bit = rng.next_u32() >> 31
                sim.postselect_z(q, desired_value=bool(bit))
            else:
                bit = int(z == -1)
            key.append(str(bit))
        key = "".join(key)
        hist[key] = hist.get(key, 0) + 1
    return hist


@pytest.mark.parametrize("n,seed", [(1, 0), (3, 7), (6, 2**64 - 3), (10, 12345)])
def test_seeded_histograms_equal_the_statevector_walk(n, seed):
    gates = random_clifford(n, 8 * n, random.Random(seed))
    t = StabilizerTableau.from_gate_list(n, gates)
    assert t.sample(200, seed) == statevector_shots(n, gates, 200, seed)


@pytest.mark.parametrize("n", [65, 300])
def test_seeded_histograms_equal_the_stim_walk(n):
    rng = random.Random(n)
    gates = random_clifford(n, 3 * n, rng)
    gates += [("H", [q]) for q in range(0, n, 7)] + [("CX", [q, q + 1]) for q in range(0, n - 1, 5)]
    t = StabilizerTableau.from_gate_list(n, gates)
    assert t.sample(12, 99) == stim_shots(n, gates, 12, 99)


def test_shots_add_up_and_do_not_depend_on_the_split():
    gates = random_clifford(40, 200, random.Random(3))
    t = StabilizerTableau.from_gate_list(40, gates)
    whole = t.sample(64, 500)
    parts = {}
    for s in range(64):
        for key, count in t.sample(1, 500 + s).items():
            parts[key] = parts.get(key, 0) + count
    assert whole == parts and sum(whole.values()) == 64


def test_sampling_does_not_depend_on_the_worker_count(monkeypatch):
    from helpers import run_fresh
    code = """
        import random, sys
        sys.path.insert(0, %r)
        from stabilizer_tableau_test import random_clifford
        from _kq_core import StabilizerTableau
        t = StabilizerTableau.from_gate_list(90, random_clifford(90, 400, random.Random(5)))
        print(sorted(t.sample(5000, 8).items()))
    """ % (__import__("os").path.dirname(__file__),)
    results = set()
    for threads in ("1", "4"):
        monkeypatch.setenv("OMP_NUM_THREADS", threads)
        results.add(run_fresh(code))
    assert len(results) == 1


@pytest.mark.parametrize("gates,n,keys", [
    ([], 3, {"000"}),
    ([("X", [0])], 2, {"10"}),
    ([("H", [0]), ("CX", [0, 1]), ("CX", [1, 2]), ("X", [2])], 3, {"001", "110"}),
    ([("H", [0])], 1, {"0", "1"}),
    ([], 0, {""}),
])
def test_keys_print_qubit_zero_first(gates, n, keys):
    t = StabilizerTableau.from_gate_list(n, gates)
    h = t.sample(100, 4)
    assert set(h) == keys and sum(h.values()) == 100
    assert t.sample(100, 4) == h
    assert t.sample(0) == {} and t.sample(shots=0, seed=None) == {}


# ---------------------------------------------------------------------------------------
# Names, refusals and the Python surface

def test_no_op_names_and_case_sensitive_names():
    t = StabilizerTableau(2)
    t.apply_gate("H", [0])
    before = [a.copy() for a in t.to_numpy()]
    for name in ["MEASURE", "RESET", "BARRIER", "ID"]:
        t.apply_gate(name, [])
    t.apply_gate("BARRIER", [0, 1])
    for name in ["h", "cx", "T", "I", "H "]:
        with pytest.raises(ValueError) as info:
            t.apply_gate(name, [0, 1])
        assert str(info.value) == f"Unsupported gate: {name}"
    for a, b in zip(before, t.to_numpy()):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("gates,message", [
    ([("H", [2])], "H on qubits [2]: qubit 2 is out of range for a tableau of 2 qubits"),
    ([("CX", [0, 64])], "CX on qubits [0, 64]: qubit 64 is out of range for a tableau of 2 qubits"),
    ([("CNOT", [1, 1])], "CNOT on qubits [1, 1]: the two qubits must differ"),
    ([("CY", [0, 0])], "CY on qubits [0, 0]: the two qubits must differ"),
    ([("MEASURE", [0]), ("S", [0])],
     "S acts on qubit 0 after a MEASURE of it; the tableau holds only the unitary part of a circuit"),
    ([("X", [1]), ("RESET", [1])],
     "RESET of qubit 1 follows a gate on it; the tableau cannot reset a qubit that may have left state 0"),
    ([("H", [0]), ("T", [1])], "Unsupported gate: T"),
])
def test_refused_gates(gates, message):
    with pytest.raises(ValueError) as info:
        StabilizerTableau.from_gate_list(2, gates)
    assert str(info.value) == message
    t = StabilizerTableau(2)
    for name, qubits in gates[:-1]:
        t.apply_gate(name, qubits)
    before = [a.copy() for a in t.to_numpy()]
    with pytest.raises(ValueError, match="^" + message.replace("[", r"\[").replace("]", r"\]") + "$"):
        t.apply_gate(*gates[-1])
    for a, b in zip(before, t.to_numpy()):
        np.testing.assert_array_equal(a, b)


def test_terminal_measurements_and_initial_resets_are_accepted():
    t = StabilizerTableau.from_gate_list(3, [("RESET", [0, 1, 2]), ("H", [0]), ("CX", [0, 1]), ("MEASURE", [0, 1]),
                                             ("X", [2]), ("MEASURE", [2])])
    assert set(t.sample(50, 1)) == {"001", "111"}


def test_limits_and_short_qubit_lists_are_internal_failures():
    assert StabilizerTableau(1024).n == 1024
    assert internal_failure(lambda: StabilizerTableau(1025)) == "Tableau supports n ≤ 1024"
    assert internal_failure(lambda: StabilizerTableau.from_gate_list(2000, [])) == "Tableau supports n ≤ 1024"
    t = StabilizerTableau(2)
    assert internal_failure(lambda: t.apply_gate("CZ", [0])) == "CZ needs 2 qubits, got 1"
    assert internal_failure(lambda: t.apply_gate("H", [])) == "H needs 1 qubits, got 0"
    t.apply_gate("H", [0])  # still usable, unchanged
    assert t.pauli_expval([1, 0], [0, 0]) == 1.0


def test_python_surface():
    t = StabilizerTableau(n=3)
    assert t.n == 3 and repr(t) == "StabilizerTableau(n=3)"
    with pytest.raises(AttributeError):
        t.n = 4
    assert StabilizerTableau.n.__doc__ == "Number of qubits."
    docs = {
        "apply_gate": ("($self, name, qubits)",
                       "Apply a Clifford gate by name (H, S, SDG, X, Y, Z, CX, CNOT, CZ, CY, SWAP)."),
        "sample": ("($self, shots, seed=None)", "Sample `shots` bitstrings from the stabilizer state."),
        "to_numpy": ("($self)", "Export tableau data as numpy arrays: (x, z, r) where x/z are (2n, n) uint8."),
        "pauli_expval": ("($self, px, pz)", "Compute <psi|P|psi> for a Pauli string encoded as (px, pz) uint8 vectors."),
        "from_gate_list": ("(n, gates)", "Build a tableau by evolving from a gate list: [(name, [qubits]), ...]."),
    }
    assert [k for k in vars(StabilizerTableau) if not k.startswith("__") and k != "n"] == list(docs)
    for name, (sig, doc) in docs.items():
        fn = getattr(StabilizerTableau, name)
        assert fn.__text_signature__ == sig and fn.__doc__ == doc
    other = t.from_gate_list(1, [("X", [0])])  # static on an instance: a new object
    assert other.n == 1 and t.n == 3
    with pytest.raises(TypeError):
        StabilizerTableau.from_gate_list(1, [["X", [0]]])
    with pytest.raises(TypeError):
        StabilizerTableau.from_gate_list(1, [("X", [0], [])])
    assert StabilizerTableau.from_gate_list(2, []).to_numpy()[0].tolist() == [[1, 0], [0, 1], [0, 0], [0, 0]]
