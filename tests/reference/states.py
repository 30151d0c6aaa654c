"""Dense references for State queries, written only for the tests.

Qubit q is bit q of a basis index (the rightmost Kronecker factor is qubit 0). Nothing here
calls the module under test.
"""
import numpy as np

from .paulis import pauli_string_matrix


def observable_matrix(terms, n):
    """sum of c P over (codes, re, im) terms."""
    h = np.zeros((2 ** n, 2 ** n), dtype=complex)
    for codes, re, im in terms:
        h += complex(re, im) * pauli_string_matrix(codes, n)
    return h


def expectation(psi, terms, n):
    """Re sum c <psi|P|psi>, unnormalised."""
    return sum((complex(re, im) * np.vdot(psi, pauli_string_matrix(codes, n) @ psi)).real for codes, re, im in terms)


def variance(psi, terms, n):
    h = observable_matrix(terms, n)
    e1 = np.vdot(psi, h @ psi).real
    e2 = np.vdot(psi, h @ (h @ psi)).real
    return e2 - e1 * e1


def density(psi):
    return np.outer(psi, psi.conj())


def partial_trace(rho, n, keep):
    """Reduced rho (little-endian indices) whose qubit p is keep[p]."""
    t = rho.reshape([2] * (2 * n))  # axes: ket qubit n-1 .. 0, bra qubit n-1 .. 0
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    ket = [letters[q] for q in range(n)]
    bra = [letters[q] if q not in keep else letters[n + q] for q in range(n)]
    lhs = "".join(ket[q] for q in reversed(range(n))) + "".join(bra[q] for q in reversed(range(n)))
    out = "".join(ket[q] for q in reversed(keep)) + "".join(bra[q] for q in reversed(keep))
    k = len(keep)
    return np.einsum(f"{lhs}->{out}", t).reshape(2 ** k, 2 ** k)


def entropy(rho):
    """von Neumann entropy, natural log, eigenvalues above 1e-15."""
    w = np.linalg.eigvalsh(rho)
    w = w[w > 1e-15]
    return float(-(w * np.log(w)).sum())


def random_state(n, rng):
    psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
    return psi / np.linalg.norm(psi)


def random_mixed(n, rng, rank=3):
    """A random density matrix of the given rank (a mixture of random pure states)."""
    w = rng.random(rank)
    w /= w.sum()
    return sum(p * density(random_state(n, rng)) for p in w)


def random_observable(n, rng, n_terms):
    terms = []
    for _ in range(n_terms):
        codes = [int(c) for c in rng.integers(0, 4, size=int(rng.integers(0, n + 1)))]
        terms.append((codes, float(rng.normal()), float(rng.normal())))
    return terms
