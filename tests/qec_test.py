"""QECCode, MWPMDecoder and UnionFindDecoder from Python, with the decoders checked
against exact minimum-weight references (networkx matching, PyMatching)."""
import random

import networkx as nx
import numpy as np
import pymatching
import pytest

import _kq_core as kq
from helpers import internal_failure

DECODERS = [kq.MWPMDecoder, kq.UnionFindDecoder]


@pytest.mark.parametrize(
    "make, kind, n_data, n_ancilla, distance",
    [
        (lambda: kq.QECCode.repetition(3), "repetition", 3, 2, 3),
        (lambda: kq.QECCode.repetition(5), "repetition", 5, 4, 5),
        (lambda: kq.QECCode.surface(3), "surface", 9, 8, 3),
        (lambda: kq.QECCode.surface(distance=5), "surface", 25, 24, 5),
        (lambda: kq.QECCode.steane(), "steane", 7, 6, 3),
        (lambda: kq.QECCode.steane().repetition(4), "repetition", 4, 3, 4),  # static on an instance
    ],
)
def test_code_counts_and_repr(make, kind, n_data, n_ancilla, distance):
    code = make()
    assert type(code) is kq.QECCode
    assert (code.code_type(), code.n_data(), code.n_ancilla(), code.distance()) == (kind, n_data, n_ancilla, distance)
    assert code.total_qubits() == n_data + n_ancilla
    assert repr(code) == f"QECCode(type='{kind}', n_data={n_data}, n_ancilla={n_ancilla}, distance={distance})"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: kq.QECCode.repetition(2), "Repetition code needs n >= 3"),
        (lambda: kq.QECCode.repetition(0), "Repetition code needs n >= 3"),
        (lambda: kq.QECCode.surface(4), "Distance must be odd >= 3"),
        (lambda: kq.QECCode.surface(1), "Distance must be odd >= 3"),
    ],
)
def test_builder_refusals_are_internal_errors(call, message):
    assert internal_failure(call) == message


@pytest.mark.parametrize(
    "call",
    [
        lambda: kq.QECCode.repetition(2**62),
        lambda: kq.QECCode.repetition(2**64 - 1),
        lambda: kq.QECCode.surface(2**32 + 1),
        lambda: kq.MWPMDecoder.for_repetition(2**62),
        lambda: kq.UnionFindDecoder.for_repetition(2**64 - 1),
    ],
)
def test_lists_larger_than_memory_are_refused(call):
    with pytest.raises(MemoryError):
        call()


def test_class_shape_and_texts():
    with pytest.raises(TypeError, match="No constructor defined for QECCode"):
        kq.QECCode()
    assert kq.QECCode.__doc__ == "Python wrapper around QEC codes."
    assert kq.QECCode.repetition.__doc__ == "Create a repetition code."
    assert kq.QECCode.surface.__text_signature__ == "(distance)"
    assert kq.QECCode.steane.__doc__ == "Create a Steane [[7,1,3]] code."
    assert kq.QECCode.code_type.__doc__ is None
    with pytest.raises(TypeError):
        kq.QECCode.steane().n_data(1)
    with pytest.raises(OverflowError):
        kq.QECCode.repetition(-1)
    for cls in DECODERS:
        assert cls.__text_signature__ == "(n_data, syndrome_qubit_map)"
        assert cls.for_repetition.__text_signature__ == "(n)"
        assert cls.decode.__text_signature__ == "($self, syndrome)"
        assert cls.decode.__doc__ is None
        decoder = cls.for_repetition(5)
        assert repr(decoder) == object.__repr__(decoder)
        assert type(decoder) is cls and type(decoder.for_repetition(3)) is cls


@pytest.mark.parametrize("cls", DECODERS)
def test_decoder_arguments(cls):
    assert cls(3, [[0, 1], [1, 2]]).decode([1, 0]) == [(0, "X")]
    assert cls(0, [[99]]).decode([1]) == [(99, "X")]  # nothing is validated
    assert cls(n_data=2, syndrome_qubit_map=([0, 1],)).decode(syndrome=(1, 0)) == [(0, "X")]
    for args, name in [((3, "ab"), "syndrome_qubit_map"), ((3, [[0], "ab"]), "syndrome_qubit_map")]:
        with pytest.raises(TypeError, match=f"argument '{name}': Can't extract `str` to `Vec`"):
            cls(*args)
    decoder = cls.for_repetition(5)
    with pytest.raises(TypeError, match="argument 'syndrome': Can't extract `str` to `Vec`"):
        decoder.decode("0101")
    with pytest.raises(OverflowError):
        decoder.decode([0, 256])
    with pytest.raises(OverflowError):
        cls(-1, [])
    assert decoder.decode([]) == [] and decoder.decode([0, 0, 0, 0]) == []
    assert cls.for_repetition(1).decode([1]) == []  # the fired check has no data qubits
    assert cls.for_repetition(0).decode([]) == []


def test_examples_on_a_chain():
    greedy = kq.MWPMDecoder.for_repetition(11)
    # matches (3, 4), then (0, 9)
    assert greedy.decode(syndrome(10, [0, 3, 4, 9])) == [(4, "X"), (0, "X"), (10, "X")]
    # (2, 4), then 6 to the boundary on its shorter side
    assert greedy.decode(syndrome(10, [2, 4, 6])) == [(q, "X") for q in (3, 4, 7, 8, 9, 10)]
    clusters = kq.UnionFindDecoder.for_repetition(11)
    assert set(clusters.decode(syndrome(10, [1, 2, 3, 6]))) == {(q, "X") for q in (0, 1, 3, 7, 8, 9, 10)}
    # A weight-2 error on a 7-qubit chain: through the boundary, not 1..5.
    assert kq.MWPMDecoder.for_repetition(7).decode(syndrome(6, [0, 5])) == [(0, "X"), (6, "X")]


# ---- references ----

def syndrome(length, fired):
    s = [0] * length
    for i in fired:
        s[i] = 1
    return s


def chain_syndrome(n, error):
    """Checks of the n-qubit chain fired by X on the qubits where `error` is 1."""
    e = np.asarray(error, dtype=np.uint8)
    return list(e[:-1] ^ e[1:])


def correction_vector(n, corrections):
    x = np.zeros(n, dtype=np.uint8)
    for q, letter in corrections:
        assert letter == "X"
        x[q] ^= 1
    return x


def exact_weight_matching(n, fired):
    """Minimum correction weight on the n-qubit chain by perfect matching of the defects
    plus one boundary copy each (networkx)."""
    g = nx.Graph()
    for i, a in enumerate(fired):
        g.add_edge(("d", i), ("b", i), weight=-min(a + 1, n - 1 - a))
        for j in range(i + 1, len(fired)):
            g.add_edge(("d", i), ("d", j), weight=-(fired[j] - a))
            g.add_edge(("b", i), ("b", j), weight=0)
    matching = nx.max_weight_matching(g, maxcardinality=True)
    return -sum(g.edges[u, v]["weight"] for u, v in matching)


def exact_weight_complement(n, fired):
    """On a chain the two corrections of a syndrome are complements: the lighter one."""
    x = np.zeros(n, dtype=np.uint8)
    for i in range(1, n):
        x[i] = x[i - 1] ^ (1 if i - 1 in fired else 0)
    w = int(x.sum())
    return min(w, n - w)


@pytest.mark.parametrize("cls", DECODERS)
def test_random_syndromes_are_reproduced_and_never_beat_the_exact_weight(cls):
    rng = random.Random(0xC0DE)
    for n in [3, 4, 5, 8, 11, 20, 33, 64, 101]:
        decoder = cls.for_repetition(n)
        for p in (0.03, 0.1, 0.3, 0.6):
            for _ in range(8):
                s = [rng.randint(1, 255) if rng.random() < p else 0 for _ in range(n - 1)]
                fired = [i for i, b in enumerate(s) if b]
                x = correction_vector(n, decoder.decode(s))
                assert chain_syndrome(n, x) == [int(b != 0) for b in s], (n, fired)
                exact = exact_weight_complement(n, fired)
                if n <= 33:
                    assert exact_weight_matching(n, fired) == exact
                assert int(x.sum()) >= exact


def isolated_errors(rng, n, weight):
    """`weight` error qubits whose fired checks lie at least 3 checks from each other and
    from the chain ends."""
    while True:
        qubits = sorted(rng.sample(range(4, n - 4), weight))
        if all(b - a >= 4 for a, b in zip(qubits, qubits[1:])):
            return qubits


@pytest.mark.parametrize("cls", DECODERS)
def test_isolated_errors_match_the_exact_decoders(cls):
    rng = random.Random(0x150)
    for n in [13, 25, 51, 101]:
        decoder = cls.for_repetition(n)
        checks = np.zeros((n - 1, n), dtype=np.uint8)
        for i in range(n - 1):
            checks[i, i] = checks[i, i + 1] = 1
        reference = pymatching.Matching(checks)
        for weight in (1, 2):
            for _ in range(10):
                error = np.zeros(n, dtype=np.uint8)
                error[isolated_errors(rng, n, weight)] = 1
                s = chain_syndrome(n, error)
                fired = [i for i, b in enumerate(s) if b]
                x = correction_vector(n, decoder.decode(s))
                assert int(x.sum()) == exact_weight_matching(n, fired) == weight
                assert np.array_equal(x, reference.decode(np.array(s, dtype=np.uint8)))
                assert np.array_equal(x, error)
