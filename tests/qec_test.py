"""QECCode, MWPMDecoder and UnionFindDecoder from Python, with the decoders checked
against exact minimum-weight references (networkx matching, PyMatching)."""
import random
import textwrap

import networkx as nx
import numpy as np
import pymatching
import pytest

import _kq_core as kq
from helpers import internal_failure, interrupt_child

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
    # runs {1, 2, 3} and {6} grow into one cluster: (1, 2) by qubit 2, (3, 6) by 4, 5, 6
    assert clusters.decode(syndrome(10, [1, 2, 3, 6])) == [(q, "X") for q in (2, 4, 5, 6)]
    # A weight-2 error on a 7-qubit chain: through the boundary, not 1..5.
    assert kq.MWPMDecoder.for_repetition(7).decode(syndrome(6, [0, 5])) == [(0, "X"), (6, "X")]


def test_corrections_name_each_qubit_once():
    # (0, 1) by qubit 1, then 2 to the boundary by qubits 0, 1, 2: qubit 1 twice is no correction.
    assert kq.MWPMDecoder.for_repetition(6).decode([1, 1, 1, 0, 0]) == [(0, "X"), (2, "X")]
    # Three lone defects grow into one cluster: the lighter of the chain's two corrections,
    # where each once went its own way with overlapping paths.
    assert kq.UnionFindDecoder.for_repetition(7).decode([1, 0, 1, 0, 1, 0]) == [(0, "X"), (3, "X"), (4, "X")]
    corrections = kq.UnionFindDecoder.for_repetition(8001).decode([1, 0] * 4000)
    assert len({q for q, _ in corrections}) == len(corrections) <= 4001


def test_single_error_in_the_middle_of_a_surface_code():
    # X on qubit 1 of d = 3 fires Z checks 0 and 2: the union-find decoder once closed
    # the logical X0 X1 X2 here.
    checks = surface_z_checks(3)
    assert checks == [[1, 2, 4, 5], [3, 4, 6, 7], [0, 1], [7, 8]]
    for cls in DECODERS:
        assert cls(9, checks).decode([1, 0, 1, 0]) == [(1, "X")]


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


def surface_z_checks(d):
    """The Z checks of QECCode.surface(d), in its order: plaquettes with r + c odd, then the
    weight-two checks of the top and bottom rows (data qubit (r, c) is r * d + c)."""
    at = lambda r, c: r * d + c  # noqa: E731
    checks = [[at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)]
              for r in range(d - 1) for c in range(d - 1) if (r + c) % 2 == 1]
    checks += [[at(0, c), at(0, c + 1)] for c in range(0, d - 1, 2)]
    checks += [[at(d - 1, c), at(d - 1, c + 1)] for c in range(1, d, 2)]
    return checks


def check_matrix(checks, n):
    h = np.zeros((len(checks), n), dtype=np.uint8)
    for i, qubits in enumerate(checks):
        h[i, qubits] = 1
    return h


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


@pytest.mark.parametrize("cls", DECODERS)
def test_random_surface_syndromes_give_bounded_corrections(cls):
    rng = np.random.default_rng(0x5CF)
    for d in (3, 11, 21):
        checks = surface_z_checks(d)
        h = check_matrix(checks, d * d)
        decoder = cls(d * d, checks)
        for p in (0.02, 0.2, 0.6):
            for s in (rng.random((5, len(checks))) < p).astype(np.uint8):
                corrections = decoder.decode(s.tolist())
                qubits = [q for q, _ in corrections]
                assert len(set(qubits)) == len(qubits) <= d * d
                assert np.array_equal(h @ correction_vector(d * d, corrections) % 2, s)


def logical_failures(decode, distinct, h, column):
    """Logical parity (overlap with the logical Z, Z on column 0, mod 2) of the correction
    of each distinct syndrome, checked to reproduce it."""
    parity = np.zeros(len(distinct), dtype=np.uint8)
    for k, s in enumerate(distinct):
        correction = decode(s)
        assert np.array_equal(h @ correction % 2, s)
        parity[k] = correction[column].sum() % 2
    return parity


def test_logical_failure_rate_falls_with_distance_near_pymatching():
    # Independent X errors with p = 0.01 on the surface code, decoded from its Z checks; a
    # shot fails when error and correction together meet column 0 an odd number of times.
    rng = np.random.default_rng(0xD1CE)
    p, shots = 0.01, 200_000
    failures = {}
    for d in (5, 9):
        checks = surface_z_checks(d)
        h = check_matrix(checks, d * d)
        errors = (rng.random((shots, d * d)) < p).astype(np.float32)
        syndromes = (errors @ h.T.astype(np.float32)).astype(np.uint8) % 2
        column = np.arange(d) * d
        error_parity = errors[:, column].sum(axis=1).astype(np.uint8) % 2
        # Each distinct syndrome is decoded once.
        _, first, inverse = np.unique(np.packbits(syndromes, axis=1), axis=0, return_index=True,
                                      return_inverse=True)
        distinct, inverse = syndromes[first], inverse.ravel()
        decoders = {"pymatching": pymatching.Matching(h).decode}
        for cls in DECODERS:
            decoders[cls.__name__] = (lambda dec: lambda s: correction_vector(d * d, dec.decode(s.tolist())))(
                cls(d * d, checks))
        for name, decode in decoders.items():
            parity = logical_failures(decode, distinct, h, column)
            failures[name, d] = int((error_parity ^ parity[inverse]).sum())
    for name in ("MWPMDecoder", "UnionFindDecoder"):
        assert failures[name, 9] < failures[name, 5] / 2, failures
    for d in (5, 9):
        reference = failures["pymatching", d]
        assert failures["UnionFindDecoder", d] <= 3 * reference + 3 * (3 * reference + 1) ** 0.5, failures


def test_sigint_stops_a_long_decode():
    # Defects at the ends of 2000 spokes of a star, all 100 apart: every search covers the
    # star before any pair is found, seconds of work. A shell that runs the tests in the
    # background ignores SIGINT; the child restores Python's own handler.
    code = textwrap.dedent("""
        import signal, sys, time
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from _kq_core import MWPMDecoder
        spokes, length = 2000, 50
        checks = [[] for _ in range(1 + spokes * length)]
        for s in range(spokes):
            for j in range(length):
                q = s * length + j
                checks[0 if j == 0 else q].append(q)
                checks[q + 1].append(q)
        syndrome = [0] * len(checks)
        for s in range(spokes):
            syndrome[(s + 1) * length] = 1
        decoder = MWPMDecoder(spokes * length, checks)
        print('ready', flush=True)
        start = time.monotonic()
        try:
            decoder.decode(syndrome)
        except KeyboardInterrupt:
            print('interrupted', flush=True)
            sys.exit(7)
        print('finished', time.monotonic() - start, flush=True)
    """)
    rc, out, err, waited = interrupt_child(code)
    assert (rc, out.strip()) == (7, "interrupted"), err
    # Some inputs finish in tens of seconds uninterrupted, after which Python would raise the
    # interrupt anyway: only a prompt end shows that the call itself polled.
    assert waited < 10
