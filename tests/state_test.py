"""State and QuantumDAG.simulate_to_state, cross-checked against dense NumPy references:
Pauli matrices, einsum partial traces in keep order, eigvalsh entropies, analytic QFIMs
and the seeded sampler transcribed in Python."""
import math
import signal
import textwrap

import numpy as np
import pytest

import _kq_core
from _kq_core import QuantumDAG, State
from kelquin.utils.exceptions import MethodError
from helpers import run_fresh
from reference import PAULI
from reference import states as ref
from simulate_test import random_circuit, reference_sample


def sv_state(n, seed):
    """A statevector State of a random circuit and its reference amplitudes."""
    dag, psi = random_circuit(n, 8 * n + 2, seed)
    return dag.simulate_to_state(), psi


def dm_state(n, seed):
    rho = ref.random_mixed(n, np.random.default_rng(seed))
    return State.from_dm(rho.reshape(-1).copy(), n), rho


def bell():
    dag = QuantumDAG(2, 0)
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    return dag.simulate_to_state()


# ---------------------------------------------------------------------------------------
# Expectation and variance

@pytest.mark.parametrize("n,seed", [(1, 1), (3, 2), (5, 3), (16, 4)])
def test_expectation_and_variance_match_dense_pauli_matrices(n, seed):
    rng = np.random.default_rng(seed)
    if n <= 6:
        state, psi = sv_state(n, seed)
    else:  # large enough for the chunked sum; checked term by term without dense matrices
        psi = ref.random_state(n, rng)
        state = State.from_numpy(psi, n)
    terms = ref.random_observable(min(n, 6), rng, 6)
    if n <= 6:
        assert state.expectation(terms) == pytest.approx(ref.expectation(psi, terms, n), abs=1e-12)
        assert state.variance(terms) == pytest.approx(ref.variance(psi, terms, n), abs=1e-11)
    else:
        t = psi.reshape([2] * n)
        for codes, re, im in terms:
            phi = t
            for q, c in enumerate(codes):  # apply each Pauli to its axis (qubit q = axis n-1-q)
                if c:
                    phi = np.moveaxis(np.tensordot(PAULI[c], phi, axes=([1], [n - 1 - q])), 0, n - 1 - q)
            want = (complex(re, im) * np.vdot(psi, phi.reshape(-1))).real
            assert state.expectation([(codes, re, im)]) == pytest.approx(want, abs=1e-12)


def test_expectation_conventions():
    s = State.from_numpy(np.array([1, 1j]) / math.sqrt(2), 1)
    x1 = State.from_numpy(np.array([0, 1, 0, 0], dtype=complex), 2)
    cases = [
        (s, [([2], 1, 0)], 1.0),                 # Y on (|0> + i|1>)/sqrt 2
        (x1, [([3], 1, 0)], -1.0),               # Z on qubit 0 = 1 - 2 P(1)
        (x1, [([], 2, 5)], 2.0),                 # empty codes: coefficient times the norm
        (x1, [([3, 0, 3, 3], 1, 0)], -1.0),      # Z and I beyond the qubits act on nothing
        (x1, [([3, 7], 1, 0), ([200], 1, 0)], 0.0),  # codes above 3 are identity
        (x1, [], 0.0),
        (State.from_numpy(np.array([2, 0], dtype=complex), 1), [([3], 1, 0)], 4.0),  # not normalised
    ]
    for state, terms, want in cases:
        assert state.expectation(terms) == pytest.approx(want, abs=1e-15)


def test_variance_conventions():
    plus = State.from_numpy(np.array([1, 1], dtype=complex) / math.sqrt(2), 1)
    assert plus.variance([]) == 0.0
    assert plus.variance([([1], 1, 0)]) == pytest.approx(0.0, abs=1e-15)
    assert plus.variance([([3], 1, 0)]) == pytest.approx(1.0)
    # X + code 4 is X + I: the variance of X, as the expectation sees it.
    assert plus.variance([([3], 1, 0), ([4], 1, 0)]) == pytest.approx(1.0)
    # X0 + Z0 Z1: the cross terms cancel (Y Z with phases -i and +i).
    s, psi = sv_state(2, 9)
    terms = [([1], 1, 0), ([3, 3], 1, 0)]
    assert s.variance(terms) == pytest.approx(ref.variance(psi, terms, 2), abs=1e-12)


@pytest.mark.parametrize("member", ["expectation", "variance"])
def test_flips_beyond_the_state_are_refused(member):
    for state in (State.from_numpy(np.array([1, 0, 0, 0], dtype=complex), 2),
                  State.from_dm(np.eye(4, dtype=complex).reshape(-1) / 4, 2)):
        with pytest.raises(MethodError) as info:
            getattr(state, member)([([3], 1, 0), ([0, 0, 0, 2], 1, 0)])
        text = str(info.value)
        assert text.startswith(f"{member}()") and "position 3" in text and "n_qubits=2" in text


# ---------------------------------------------------------------------------------------
# Sampling

@pytest.mark.parametrize("n,seed,shots", [(1, 0, 40), (3, 7, 200), (4, 2 ** 64 - 1, 300)])
def test_sample_matches_the_transcribed_sampler(n, seed, shots):
    state, _ = sv_state(n, 30 + n)
    assert state.sample(shots, seed) == reference_sample(state.numpy(), n, shots, seed)


@pytest.mark.parametrize("n,shots,seed", [(9, 5000, 3), (12, 2 ** 20 + 999, 8), (17, 3000, 2 ** 64 - 1)])
def test_sample_dict_equals_the_circuit_samplers_dict(n, shots, seed):
    # The same amplitudes and draws; the dict is built by another route (a string histogram
    # converted entry by entry), across key widths on both sides of a byte and past one
    # batch of sorted draws.
    dag, _ = random_circuit(n, 4 * n, 60 + n)
    got = State.from_numpy(dag.simulate(), n).sample(shots, seed)
    assert got == dag.simulate_and_sample(shots, seed)
    assert all(type(k) is str and len(k) == n for k in got) and sum(got.values()) == shots


def test_sample_edges():
    state, _ = sv_state(3, 5)
    assert state.sample(100) == state.sample(100, 42) == state.sample(shots=100, seed=42)
    assert state.sample(0, 3) == {}
    one = State.from_numpy(np.array([0, 1, 0, 0], dtype=complex), 2)
    assert one.sample(50, 1) == {"01": 50}
    assert State.from_numpy(np.array([1], dtype=complex), 0).sample(3, 1) == {"": 3}


@pytest.mark.parametrize("amps,text", [
    ([0, 0, 0, 0], "sample() state has zero norm"),
    ([1, np.nan, 0, 0], "sample() state is not finite"),
    ([1, np.inf, 0, 0], "sample() state is not finite"),
])
def test_sample_refuses_states_without_a_distribution(amps, text):
    state = State.from_numpy(np.array(amps, dtype=complex), 2)
    with pytest.raises(MethodError, match=text.replace("(", r"\(").replace(")", r"\)")):
        state.sample(10, 1)
    assert state.sample(0, 1) == {}


def test_sample_stops_on_keyboard_interrupt():
    # A real signal: the call holds the interpreter lock, so no Python thread could raise.
    state = State.from_numpy(np.full(16, 0.25, dtype=complex), 4)
    dag = QuantumDAG(3, 0)
    dag.add_gate("h", [0], [])
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    try:
        for call in (lambda: state.sample(10 ** 12, 1), lambda: dag.simulate_and_sample(10 ** 12, 1)):
            signal.setitimer(signal.ITIMER_REAL, 0.2)
            with pytest.raises(KeyboardInterrupt):
                call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


# ---------------------------------------------------------------------------------------
# Probabilities, numpy, fidelity, entropy and purity

def test_numpy_and_probabilities_hand_over_a_copy():
    state, psi = sv_state(4, 11)
    a = state.numpy()
    np.testing.assert_allclose(a, psi, atol=1e-12)
    assert type(a.base).__name__ == "BufferOwner" and a.flags.writeable and a.dtype == np.complex128
    a[:] = 0
    np.testing.assert_allclose(state.numpy(), psi, atol=1e-12)
    p = state.probabilities()
    assert p.dtype == np.float64 and type(p.base).__name__ == "BufferOwner"
    np.testing.assert_allclose(p, np.abs(psi) ** 2, atol=1e-12)


def test_fidelity():
    a, psi = sv_state(3, 12)
    b, phi = sv_state(3, 13)
    assert a.fidelity(b) == pytest.approx(abs(np.vdot(psi, phi)) ** 2, abs=1e-12)
    assert a.fidelity(a) == pytest.approx(1.0)
    two = State.from_numpy(np.array([2, 0], dtype=complex), 1)
    assert two.fidelity(two) == 16.0  # the squared norm squared, not normalised
    for other, text in [(dm_state(3, 1)[0], "fidelity() requires both states to be the same type"),
                        (sv_state(2, 1)[0], "fidelity() requires same number of qubits")]:
        with pytest.raises(MethodError, match=re_escape(text)):
            a.fidelity(other)
    with pytest.raises(TypeError, match="^argument 'other': "):
        a.fidelity(psi)


def re_escape(text):
    import re
    return "^" + re.escape(text) + "$"


def test_entropy_and_purity():
    s, _ = sv_state(2, 14)
    assert (s.entropy(), s.purity()) == (0.0, 1.0)
    unnormalised = State.from_numpy(np.array([3, 0], dtype=complex), 1)
    assert (unnormalised.entropy(), unnormalised.purity()) == (0.0, 1.0)
    for n, seed in [(1, 1), (3, 2)]:
        state, rho = dm_state(n, seed)
        assert state.entropy() == pytest.approx(ref.entropy(rho), abs=1e-12)
    mixed = State.from_dm(np.eye(2, dtype=complex).reshape(-1) / 2, 1)
    assert mixed.entropy() == pytest.approx(math.log(2))


# ---------------------------------------------------------------------------------------
# Partial traces and mutual information

@pytest.mark.parametrize("keep", [[], [0], [2], [2, 0], [1, 3, 0], [3, 2, 1, 0], [0, 1, 2, 3]])
def test_partial_trace_matches_einsum_in_keep_order(keep):
    n = 4
    for state, rho in [(lambda s: (s[0], ref.density(s[1])))(sv_state(n, 15)), dm_state(n, 16)]:
        reduced = state.partial_trace(keep)
        k = len(keep)
        assert (reduced.n_qubits, reduced.method, reduced.shape) == (k, "density_matrix", (2 ** k, 2 ** k))
        want = ref.partial_trace(rho, n, keep)
        # numpy() of a density-matrix state is row-major in the little-endian basis
        np.testing.assert_allclose(reduced.numpy().reshape(2 ** k, 2 ** k), want, atol=1e-12)
        assert reduced.truncation_report() is None


def test_partial_trace_pins_the_layouts():
    # Basis index 1 (qubit 0 set) kept as [1, 0]: the 1 moves to row 2, column 2.
    state = State.from_numpy(np.array([0, 1, 0, 0], dtype=complex), 2)
    out = state.partial_trace([1, 0]).numpy()
    assert out[10] == 1 and np.count_nonzero(out) == 1
    # from_dm takes the numpy() layout back.
    rho = np.array([1, 2 + 1j, 3 - 1j, 4], dtype=complex)
    back = State.from_dm(rho, 1)
    np.testing.assert_array_equal(back.numpy(), rho)
    np.testing.assert_array_equal(back.partial_trace([0]).numpy(), rho)
    assert State.from_numpy(np.array([3, 4], dtype=complex), 1).partial_trace([]).numpy().tolist() == [25]


def test_partial_trace_of_a_large_state_is_hermitian_with_the_same_bits_for_any_worker_count():
    # 16 qubits: the gather and the product run on the pool. Kept qubits out of order.
    code = textwrap.dedent("""
        import hashlib, math, numpy as np, _kq_core
        rng = np.random.default_rng(21)
        psi = rng.normal(size=2 ** 16) + 1j * rng.normal(size=2 ** 16)
        psi /= math.sqrt(math.fsum(np.abs(psi) ** 2))  # np.linalg.norm's bits follow BLAS's threads
        keep = [15, 0, 3, 4, 9, 2, 11, 7]
        rho = _kq_core.State.from_numpy(psi, 16).partial_trace(keep).numpy().reshape(256, 256)
        t = psi.reshape([2] * 16)  # axis 15 - q is qubit q
        axes = [15 - q for q in keep]
        m = np.transpose(t, list(reversed(axes)) + [a for a in range(16) if a not in axes]).reshape(256, -1)
        want = m @ m.conj().T
        assert np.abs(rho - want).max() < 1e-14, np.abs(rho - want).max()
        assert np.array_equal(rho, rho.conj().T) and not np.diag(rho).imag.any()
        print(hashlib.sha256(rho.tobytes()).hexdigest())
    """)
    outs = {run_fresh(f"import os; os.environ['OMP_NUM_THREADS'] = '{w}'\n{code}") for w in (1, 4)}
    assert len(outs) == 1


def test_partial_trace_keeps_the_device_text():
    dag = QuantumDAG(2, 0)
    s = dag.simulate_to_state(device="My Device")
    r = s.partial_trace([1])
    assert r.device == "My Device" and r.partial_trace([0]).device == "My Device"


@pytest.mark.parametrize("keep,text", [
    ([3], "partial_trace() qubit 3 out of range (n_qubits=3)"),
    ([0, 2 ** 64 - 1], "partial_trace() qubit 18446744073709551615 out of range (n_qubits=3)"),
    ([1, 0, 1], "partial_trace() repeated qubit 1"),
])
def test_partial_trace_refuses_bad_keep_lists(keep, text):
    for state in (sv_state(3, 1)[0], dm_state(3, 1)[0]):
        with pytest.raises(MethodError, match=re_escape(text)):
            state.partial_trace(keep)


def test_partial_trace_guards_memory_and_argument_types():
    state = State.from_numpy(np.zeros(2 ** 20, dtype=complex), 20)
    # 4^20 entries of 16 bytes: refused before anything is allocated
    with pytest.raises(MemoryError, match="partial_trace\\(\\) reduced density matrix of 20 qubits"):
        state.partial_trace(list(range(20)))
    with pytest.raises(TypeError, match="^argument 'keep_qubits': "):
        state.partial_trace("01")


def test_mutual_info():
    assert bell().mutual_info([0], [1]) == pytest.approx(2 * math.log(2))
    product = State.from_numpy(np.kron([0.6, 0.8], [1, 1j]).astype(complex) / math.sqrt(2), 2)
    assert product.mutual_info([0], [1]) == pytest.approx(0.0, abs=1e-12)
    for state, rho in [(lambda s: (s[0], ref.density(s[1])))(sv_state(4, 17)), dm_state(4, 18)]:
        a, b = [2, 0], [3]
        want = (ref.entropy(ref.partial_trace(rho, 4, a)) + ref.entropy(ref.partial_trace(rho, 4, b))
                - ref.entropy(ref.partial_trace(rho, 4, [0, 2, 3])))
        assert state.mutual_info(a, b) == pytest.approx(want, abs=1e-10)
    assert bell().mutual_info([], [1]) == pytest.approx(0.0, abs=1e-12)  # S(A) of no qubit is 0


@pytest.mark.parametrize("a,b,text", [
    ([0], [0], "mutual_info() wire sets must be disjoint"),
    ([0], [2], "mutual_info() qubit 2 out of range (n_qubits=2)"),
    ([5, 0], [0], "mutual_info() qubit 5 out of range (n_qubits=2)"),  # ranges before disjointness
    ([0, 0], [1], "partial_trace() repeated qubit 0"),  # a partial-trace refusal passes unchanged
])
def test_mutual_info_refusals(a, b, text):
    with pytest.raises(MethodError, match=re_escape(text)):
        bell().mutual_info(a, b)


# ---------------------------------------------------------------------------------------
# Quantum Fisher information and gradients

def test_qfim_matches_analytic_values():
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], ["theta"])
    for theta in (0.0, 0.7, 2.5):
        state = dag.bind({"theta": theta}).simulate_to_state()
        np.testing.assert_allclose(state.qfim(dag, {"theta": theta}), [[1.0]], atol=1e-6)
    dag = QuantumDAG(1, 0)
    dag.add_gate("ry", [0], ["a"])
    dag.add_gate("rz", [0], ["b"])
    values = {"a": 0.9, "b": -0.4}
    f = dag.bind(values).simulate_to_state().qfim(dag, values)
    assert f.dtype == np.float64 and f.shape == (2, 2)
    np.testing.assert_allclose(f, [[1, 0], [0, math.sin(0.9) ** 2]], atol=1e-6)


def test_qfim_edges():
    plain = QuantumDAG(1, 0)
    plain.add_gate("h", [0], [])
    empty = plain.simulate_to_state().qfim(plain, {})
    assert empty.shape == (0, 0) and empty.dtype == np.float64
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], ["theta"])
    with pytest.raises(MethodError, match=re_escape("parameter 'theta' not found in param_values")):
        plain.simulate_to_state().qfim(dag, {"phi": 1.0})


def test_grad_and_qfim_refusals():
    dag = QuantumDAG(1, 0)
    dm, _ = dm_state(1, 3)
    with pytest.raises(MethodError, match=re_escape("grad() not supported for density_matrix method")):
        dm.grad([([3], 1, 0)], dag, {})
    with pytest.raises(MethodError, match=re_escape("qfim() not supported for density_matrix method")):
        dm.qfim(dag, {})
    assert dag.simulate_to_state().grad([([3], 1, 0)], dag, {}) == {}  # no parameters


# ---------------------------------------------------------------------------------------
# Makers, attributes and the class

def test_from_numpy_and_from_dm_copy_their_input():
    data = np.zeros(4, dtype=complex)
    s = State.from_numpy(data, 2)
    assert (s.n_qubits, s.method, s.device, s.shape) == (2, "statevector", "cpu", (4,))
    assert repr(s) == "State(n_qubits=2, method='statevector', device='cpu')"
    data[0] = 1
    assert s.numpy().tolist() == [0, 0, 0, 0]
    rho = np.array([0.5, 0.5, 0.5, 0.5], dtype=complex)
    d = State.from_dm(rho, 1)
    rho[:] = 0
    assert (d.method, d.shape, d.numpy().tolist()) == ("density_matrix", (2, 2), [0.5] * 4)


@pytest.mark.parametrize("call,exc,text", [
    (lambda: State.from_numpy(np.zeros(3, dtype=complex), 2), ValueError, "array length 3 doesn't match 2^2 = 4"),
    (lambda: State.from_numpy(np.zeros(4, dtype=complex), 64), ValueError,
     "array length 4 doesn't match 2^64 = 18446744073709551616"),
    (lambda: State.from_numpy(np.zeros(4, dtype=complex), 70), ValueError,
     f"array length 4 doesn't match 2^70 = {2 ** 70}"),
    (lambda: State.from_dm(np.zeros(3, dtype=complex), 1), ValueError,
     "array length 3 doesn't match 2^1 * 2^1 = 4"),
    (lambda: State.from_dm(np.zeros(4, dtype=complex), 32), ValueError,
     f"array length 4 doesn't match 2^32 * 2^32 = {2 ** 64}"),
    (lambda: State.from_numpy(np.zeros(8, dtype=complex)[::2], 2), TypeError, "The given array is not contiguous"),
    (lambda: State.from_dm(np.zeros(8, dtype=complex)[::2], 1), TypeError, "The given array is not contiguous"),
])
def test_maker_refusals(call, exc, text):
    with pytest.raises(exc, match=re_escape(text)):
        call()


@pytest.mark.parametrize("value", [[0j, 0j], np.zeros(2, dtype=np.complex64), np.zeros((2, 1), dtype=complex)])
def test_makers_take_only_one_dimensional_complex128_arrays(value):
    for maker, name in [(State.from_numpy, "data"), (State.from_dm, "rho")]:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            maker(value, 1)


@pytest.mark.parametrize("n", [0, 1, 63, 64, 70, 1024])
def test_shape_is_exact_for_every_qubit_count(n):
    assert _kq_core._testing.state_shape(n, False) == (2 ** n,)
    assert _kq_core._testing.state_shape(n, True) == (2 ** n, 2 ** n)


def test_the_class():
    assert State.__doc__ is None and State.__module__ == "builtins"
    with pytest.raises(TypeError, match="^No constructor defined for State$"):
        State()
    s = bell()
    assert s.truncation_report() is None
    for attr in ("n_qubits", "method", "device", "shape"):
        with pytest.raises(AttributeError):
            setattr(s, attr, 1)
    assert State.from_dm.__doc__.startswith("Build a density-matrix State from an explicit rho")
    assert "fidelity_lower_bound" in State.truncation_report.__doc__


@pytest.mark.parametrize("member,signature", [
    ("expectation", "($self, observable)"), ("variance", "($self, observable)"),
    ("sample", "($self, shots, seed=42)"), ("grad", "($self, observable, dag, param_values)"),
    ("entropy", "($self)"), ("purity", "($self)"), ("fidelity", "($self, other)"),
    ("qfim", "($self, dag, param_values)"), ("numpy", "($self)"), ("probabilities", "($self)"),
    ("truncation_report", "($self)"), ("partial_trace", "($self, keep_qubits)"),
    ("mutual_info", "($self, wires_a, wires_b)"), ("from_numpy", "(data, n_qubits)"),
    ("from_dm", "(rho, n_qubits)"),
])
def test_text_signatures(member, signature):
    assert getattr(State, member).__text_signature__ == signature


def test_method_table_order():
    names = [k for k, v in vars(State).items() if callable(v) or isinstance(v, staticmethod)]
    names = [k for k in names if not k.startswith("__")]
    assert names == ["expectation", "variance", "sample", "grad", "entropy", "purity", "fidelity", "qfim",
                     "numpy", "probabilities", "truncation_report", "partial_trace", "mutual_info",
                     "from_numpy", "from_dm"]


# ---------------------------------------------------------------------------------------
# QuantumDAG.simulate_to_state

def test_simulate_to_state_moves_the_statevector():
    dag, psi = random_circuit(5, 40, 21)
    state = dag.simulate_to_state()
    np.testing.assert_array_equal(state.numpy(), dag.simulate())
    np.testing.assert_allclose(state.numpy(), psi, atol=1e-12)
    assert QuantumDAG.simulate_to_state.__text_signature__ == '($self, method="statevector", device="cpu", bond_dim=64)'


@pytest.mark.parametrize("kwargs,device", [({}, "cpu"), ({"device": "GPU"}, "GPU"), ({"device": ""}, ""),
                                           ({"method": "statevector", "device": "cpu", "bond_dim": 1}, "cpu")])
def test_simulate_to_state_stores_the_device_text(kwargs, device):
    state = bell_dag().simulate_to_state(**kwargs)
    assert (state.method, state.device) == ("statevector", device)


def bell_dag():
    dag = QuantumDAG(2, 0)
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    return dag


@pytest.mark.parametrize("kwargs,exc,text", [
    ({"method": "Statevector"}, ValueError,
     "Unknown method 'Statevector'. Use 'statevector', 'density_matrix', 'mps', or 'stabilizer'."),
    ({"method": "nope", "bond_dim": -1}, OverflowError, None),  # bond_dim converts first
    ({"method": 3}, TypeError, "argument 'method': "),
    ({"device": "gpu"}, RuntimeError, None),
])
def test_simulate_to_state_refusals(kwargs, exc, text):
    with pytest.raises(exc) as info:
        bell_dag().simulate_to_state(**kwargs)
    if text:
        assert str(info.value).startswith(text)


def test_simulate_to_state_runs_the_whole_state_check():
    dag = QuantumDAG(1, 1)
    dag.add_measure(0, 0)
    dag.add_gate("x", [0], [])
    with pytest.raises(ValueError, match="simulate_dynamic"):
        dag.simulate_to_state()


def test_simulate_to_state_widens_the_single_precision_result():
    out = run_fresh("""
        import os
        os.environ["KQ_F32"] = "1"
        import numpy as np, _kq_core
        dag = _kq_core.QuantumDAG(3, 0)
        for q, t in [(0, 0.3), (1, 1.1), (2, -0.7)]:
            dag.add_gate("ry", [q], [t])
        dag.add_gate("cx", [0, 2], [])
        state = dag.simulate_to_state()
        wide = state.numpy()
        narrow = dag.simulate_f32()
        print(wide.dtype, narrow.dtype, np.array_equal(wide, narrow.astype(np.complex128)),
              np.array_equal(wide, dag.simulate().astype(np.complex128)))
    """)
    assert out.split() == ["complex128", "complex64", "True", "True"]

