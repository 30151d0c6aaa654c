"""hamiltonian_expval against an independent dense NumPy reference."""
import numpy as np
import pytest

import _kq_core
from reference import pauli_string_matrix


def reference(sv, terms):
    sv = np.asarray(sv)
    n = max(1, int(np.ceil(np.log2(max(len(sv), 1)))))
    psi = np.zeros(2 ** n, complex)
    psi[:len(sv)] = sv  # zero padding changes nothing for terms that stay inside
    return sum((complex(re, im) * np.vdot(psi, pauli_string_matrix(codes, n) @ psi)).real for codes, re, im in terms)


def random_state(rng, length):
    return rng.normal(size=length) + 1j * rng.normal(size=length)


@pytest.mark.parametrize("n_qubits,seed", [(1, 11), (2, 12), (3, 13), (5, 14)])
def test_matches_dense_reference(n_qubits, seed):
    rng = np.random.default_rng(seed)
    sv = random_state(rng, 2 ** n_qubits)
    terms = [(list(rng.integers(0, 6, size=rng.integers(0, n_qubits + 1))), float(rng.normal()), float(rng.normal()))
             for _ in range(8)]
    assert _kq_core.hamiltonian_expval(sv, terms) == pytest.approx(reference(sv, terms), rel=1e-12, abs=1e-12)


S = 1 / np.sqrt(2)
# (sv, terms, expected)
CASES = [
    ([0, 1], [], 0.0),
    ([], [([1, 2, 3], 1.0, 0.0)], 0.0),
    ([1, 2j, 3], [([], 1.0, 0.0)], 14.0),
    ([0, 1], [([3], 1.0, 0.0)], -1.0),
    ([S, 1j * S], [([2], 1.0, 0.0)], 1.0),
    ([0.6, 0.8j], [([1], 0.0, 1.0)], 0.0),
    ([1, 2, 3], [([3], 1.0, 0.0)], 1 - 4 + 9),  # the length need not be a power of two
    ([1, 2], [([3, 3, 0, 3], 1.0, 0.0)], 1 - 4),  # Z and I beyond the vector change nothing
    ([1, 2], [([3] + [0] * 70 + [3], 2.0, 0.0)], 2 * (1 - 4)),  # also from position 64 on
    ([1, 1, 0, 2, 1, 0], [([1], 1.0, 0.0)], 2.0),  # X pairs up (0,1), (2,3), (4,5)
]


@pytest.mark.parametrize("sv,terms,expected", CASES)
def test_edge_cases(sv, terms, expected):
    result = _kq_core.hamiltonian_expval(np.array(sv, dtype=complex), terms)
    assert type(result) is float
    assert result == pytest.approx(expected, abs=1e-12)


def flips_leave(length, codes):
    mask = sum(1 << q for q, c in enumerate(codes) if c in (1, 2) and q < 64)
    far = any(c in (1, 2) for c in codes[64:])
    return length > 0 and (far or any(j ^ mask >= length for j in range(length)))


@pytest.mark.parametrize("seed", [21, 22])
def test_refusal_exactly_when_a_flip_leaves_the_vector(seed):
    rng = np.random.default_rng(seed)
    for _ in range(150):
        length = int(rng.integers(0, 17))
        codes = list(rng.integers(0, 4, size=rng.integers(0, 6)))
        sv = random_state(rng, length)
        if flips_leave(length, codes):
            with pytest.raises(ValueError, match="outside a statevector of length"):
                _kq_core.hamiltonian_expval(sv, [([], 1.0, 0.0), (codes, 1.0, 0.0)])
        else:
            expected = reference(sv, [(codes, 1.0, 0.0)]) if length else 0.0
            assert _kq_core.hamiltonian_expval(sv, [(codes, 1.0, 0.0)]) == pytest.approx(expected, abs=1e-9)


def test_flip_from_position_64_on_is_refused():
    with pytest.raises(ValueError):
        _kq_core.hamiltonian_expval(np.ones(4, complex), [([0] * 64 + [1], 1.0, 0.0)])


def test_non_contiguous_statevector_is_refused():
    sv = np.arange(8, dtype=complex)
    with pytest.raises(ValueError, match="^The given array is not contiguous$"):
        _kq_core.hamiltonian_expval(sv[::2], [([3], 1.0, 0.0)])


@pytest.mark.parametrize("sv", [np.zeros((2, 2), complex), np.zeros(2, np.complex64), [1j, 0j]])
def test_wrong_statevector_kinds(sv):
    with pytest.raises(TypeError, match="^argument 'sv': "):
        _kq_core.hamiltonian_expval(sv, [])


def test_accepts_keywords_and_leaves_the_input_alone():
    sv = np.array([S, S], dtype=complex)
    keep = sv.copy()
    assert _kq_core.hamiltonian_expval(terms=[([1], 1.0, 0.0)], sv=sv) == pytest.approx(1.0)
    np.testing.assert_array_equal(sv, keep)


class Meddler:
    """A Pauli code whose conversion changes the statevector already taken as `sv`."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 3


def test_statevector_changed_by_a_later_conversion_is_read_as_it_now_is():
    sv = np.arange(4096, dtype=complex)
    # A resize moves the data: the call reads the two amplitudes left, not the old buffer.
    result = _kq_core.hamiltonian_expval(sv, [([Meddler(lambda: sv.resize(2, refcheck=False))], 1.0, 0.0)])
    assert sv.shape == (2,) and result == 0.0 - 1.0


@pytest.mark.parametrize("change", [lambda sv: setattr(sv, "shape", (2, 2)),
                                    lambda sv: setattr(sv, "dtype", np.float64)])
def test_statevector_no_longer_of_its_kind_is_refused(change):
    sv = np.arange(4, dtype=complex)
    with pytest.raises(TypeError, match=r"^argument 'sv': 'ndarray' object cannot be converted to "
                                        r"'ndarray\[complex128, ndim=1\]'$"):
        _kq_core.hamiltonian_expval(sv, [([Meddler(lambda: change(sv))], 1.0, 0.0)])
