"""The density-matrix State: the noisy runs that return one (public copy and read-only view),
simulate_to_state(method="density_matrix"), and every State query on states of both
layouts, against the dense references."""
import gc
import os
import re

import numpy as np
import pytest

from _kq_core import QuantumDAG, State
from kelquin.utils.exceptions import MethodError
from density_matrix_test import noisy_args, random_noise, random_records, run_child, to_dag
from reference import density
from reference import states as ref
from reference.density import depolarizing, kraus_flat


def noisy_case(n, seed):
    """A noisy circuit, its arguments and its reference rho."""
    if n == 0:
        return QuantumDAG(0, 0), {"noise_ops": [(0, kraus_flat(depolarizing(0.5)))]}, np.ones((1, 1))
    records = random_records(n, 6 * n + 4 if n < 5 else 12, seed, with_measure=True)
    one, two = random_noise(n, seed)
    noise_ops, noise_2q_ops, targets = noisy_args(one, two)
    kwargs = {"noise_ops": noise_ops, "noise_2q_ops": noise_2q_ops, "noise_2q_targets": targets}
    return to_dag(records, n), kwargs, density.run_noisy(records, n, one, two)


# ---------------------------------------------------------------------------------------
# The two public-layout paths

@pytest.mark.parametrize("n", [0, 1, 2, 4, 5, 6])
def test_copy_and_view_hold_the_public_layout(n):
    dag, args, rho = noisy_case(n, 40 + n)
    d = 2**n
    want = density.public_from_rho(rho, n)
    state, copy = dag.simulate_dm_noisy_state(**args)
    vstate, view = dag.simulate_dm_noisy_state_view(**args)
    assert copy.dtype == np.complex128 and copy.shape == (d * d,)
    assert view.dtype == np.complex128 and view.shape == (d, d) and view.strides == (16 * d, 16)
    np.testing.assert_allclose(copy.reshape(d, d), want, atol=1e-12)
    assert np.array_equal(view, copy.reshape(d, d))  # the same bits from both paths
    for s in (state, vstate):
        assert (s.method, s.device, s.n_qubits, s.shape) == ("density_matrix", "cpu", n, (d, d))
        np.testing.assert_allclose(s.numpy().reshape(d, d), rho, atol=1e-12)  # row-major little-endian


def test_public_entries_by_hand():
    # n = 2: P[1 * 4 + 0] = <2|rho|0>, ket 2 having qubit 1 set.
    dag = QuantumDAG(2, 0)
    dag.add_gate("h", [1], [])
    _, copy = dag.simulate_dm_noisy_state([])
    assert copy[4] == pytest.approx(0.5) and copy[1] == pytest.approx(0.5) and copy[2] == 0


def test_the_view_is_read_only_and_keeps_its_state_alive():
    dag, args, rho = noisy_case(3, 50)
    state, view = dag.simulate_dm_noisy_state_view(**args)
    assert view.base is state and not view.flags.writeable and not view.flags.owndata
    with pytest.raises(ValueError, match="read-only"):
        view[0, 0] = 1
    with pytest.raises(ValueError):
        view.flags.writeable = True
    with pytest.raises(TypeError):
        memoryview(state)  # the State exposes no buffer of its own
    del state
    gc.collect()
    np.testing.assert_allclose(view, density.public_from_rho(rho, 3), atol=1e-12)


def test_simulate_to_state_density_matrix():
    dag, _, _ = noisy_case(3, 60)
    d = 8
    for device in ("cpu", "GPU", ""):
        s = dag.simulate_to_state("density_matrix", device)
        assert (s.method, s.device, s.shape) == ("density_matrix", device, (d, d))
        assert np.array_equal(s.numpy().reshape(d, d), density.engine_to_rho(dag.simulate_dm(), 3))


# ---------------------------------------------------------------------------------------
# Every query on states of both layouts

def three_states(n, seed):
    """The same noisy rho as an engine-layout state (copy path), a public-layout state (view
    path) and a State.from_dm, with the reference rho."""
    dag, args, rho = noisy_case(n, seed)
    engine, _ = dag.simulate_dm_noisy_state(**args)
    public, view = dag.simulate_dm_noisy_state_view(**args)
    return [engine, public, State.from_dm(rho.reshape(-1).copy(), n)], rho, view


@pytest.mark.parametrize("n,seed", [(1, 70), (3, 71), (4, 72)])
def test_queries_agree_with_the_reference_on_both_layouts(n, seed):
    states, rho, _view = three_states(n, seed)
    rng = np.random.default_rng(seed)
    terms = ref.random_observable(n, rng, 6)
    h = ref.observable_matrix(terms, n)
    want = {"expectation": np.trace(h @ rho).real,
            "variance": np.trace(h @ h @ rho).real - np.trace(h @ rho).real ** 2,
            "purity": np.trace(rho @ rho).real, "entropy": ref.entropy(rho),
            "probabilities": np.maximum(np.diag(rho).real, 0)}
    keep = [int(q) for q in rng.permutation(n)[: max(1, n - 1)]]
    for s in states:
        assert s.expectation(terms) == pytest.approx(want["expectation"], abs=1e-12)
        assert s.variance(terms) == pytest.approx(want["variance"], abs=1e-11)
        assert s.purity() == pytest.approx(want["purity"], abs=1e-12)
        assert s.entropy() == pytest.approx(want["entropy"], abs=1e-10)
        np.testing.assert_allclose(s.probabilities(), want["probabilities"], atol=1e-12)
        np.testing.assert_allclose(s.partial_trace(keep).numpy().reshape(2 ** len(keep), -1),
                                   ref.partial_trace(rho, n, keep), atol=1e-12)
        for t in states:
            assert s.fidelity(t) == pytest.approx(abs(np.trace(rho @ rho).real), abs=1e-12)
        if n >= 2:
            assert s.mutual_info([0], [1]) == pytest.approx(states[0].mutual_info([0], [1]), abs=1e-12)
    hists = [s.sample(4000, 9) for s in states]
    assert hists[0] == hists[1] == hists[2]
    assert states[0].sample(4000, 9) == hists[0] and states[0].sample(0, 9) == {}
    counts = np.array([hists[0].get(format(i, f"0{n}b"), 0) for i in range(2**n)])
    p = want["probabilities"] / want["probabilities"].sum()
    assert np.all(np.abs(counts / 4000 - p) < 5 * np.sqrt(p * (1 - p) / 4000) + 1e-9)


def test_fidelity_is_the_overlap():
    plus = QuantumDAG(1, 0)
    plus.add_gate("h", [0], [])
    zero = QuantumDAG(1, 0).simulate_to_state("density_matrix")
    assert zero.fidelity(plus.simulate_to_state("density_matrix")) == pytest.approx(0.5)
    mixed = State.from_dm(np.array([0.5, 0, 0, 0.5], dtype=complex), 1)
    assert mixed.fidelity(mixed) == pytest.approx(0.5)  # Tr(rho^2), not the Uhlmann fidelity 1
    with pytest.raises(MethodError, match=re.escape(
            "fidelity() between density_matrix states requires both to be density_matrix")):
        zero.fidelity(plus.simulate_to_state())
    with pytest.raises(MethodError, match=re.escape("fidelity() requires same number of qubits")):
        zero.fidelity(QuantumDAG(2, 0).simulate_to_state("density_matrix"))


def test_sampling_follows_the_clamped_diagonal_and_refuses_empty_or_broken_states():
    # A tiny negative diagonal entry is never drawn; keys print qubit n - 1 first.
    rho = np.zeros((8, 8), dtype=complex)
    rho[1, 1], rho[2, 2] = 1.0, -1e-17
    s = State.from_dm(rho.reshape(-1).copy(), 3)
    assert s.sample(500, 3) == {"001": 500}
    assert s.probabilities().tolist() == [0, 1, 0, 0, 0, 0, 0, 0]
    for bad, words in [(np.zeros(4, dtype=complex), "zero"), (np.array([np.nan, 0, 0, 1], dtype=complex), "finite")]:
        with pytest.raises(MethodError, match=f"^sample\\(\\) .*{words}"):
            State.from_dm(bad, 1).sample(10, 1)


def test_expectation_codes_outside_the_state():
    s = QuantumDAG(1, 0).simulate_to_state("density_matrix")
    assert s.expectation([([0, 3, 0], 1.0, 0.0)]) == pytest.approx(1.0)  # Z past the end acts on nothing
    assert s.expectation([([], 2.0, 0.0)]) == pytest.approx(2.0)  # the coefficient times the trace
    for code in (1, 2):
        with pytest.raises(MethodError, match=r"^expectation\(\)"):
            s.expectation([([0, code], 1.0, 0.0)])


@pytest.mark.parametrize("value", ["0", ""])
def test_state_methods_write_two_trace_lines(value):
    code = """
        import _kq_core
        dag = _kq_core.QuantumDAG(5, 0)
        dag.add_gate("h", [0], [])
        dag.add_gate("cx", [0, 4], [])
        dag.simulate_dm_noisy_state([(0, [1, 0, 0, 0, 0, 0, 1, 0])])
        dag.simulate_dm_noisy_state_view([])
    """
    _, err = run_child(code, KQ_DM_TRACE=value)
    lines = err.splitlines()
    ms = r"\d+\.\d\dms"
    assert len(lines) == 4, err
    assert re.fullmatch(f"KQ_DM_TRACE sweeps sum_1q={ms} sum_2q={ms}", lines[0])
    assert re.fullmatch(f"KQ_DM_TRACE core={ms} pass1\\(transpose\\)={ms} pass23\\(rowswap\\+inrev\\)={ms}", lines[1])
    assert re.fullmatch(f"KQ_DM_TRACE sweeps sum_1q={ms} sum_2q={ms}", lines[2])
    assert re.fullmatch(f"KQ_DM_TRACE core={ms} perm_inplace={ms} buffers=1", lines[3])


def test_state_methods_refuse_as_the_noisy_run():
    with pytest.raises(ValueError, match="unknown placement 'x'"):
        QuantumDAG(40, 0).simulate_dm_noisy_state([], None, "X")
    with pytest.raises(MemoryError):
        QuantumDAG(20, 0).simulate_dm_noisy_state_view([])
    assert QuantumDAG.simulate_dm_noisy_state.__text_signature__ == (
        "($self, noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)")
    assert QuantumDAG.simulate_dm_noisy_state_view.__text_signature__ == (
        "($self, noise_ops, noise_2q_ops=None, placement=None, noise_2q_targets=None)")


def test_serial_and_parallel_public_copies_agree():
    code = """
        import hashlib, _kq_core
        from reference.density import depolarizing, kraus_flat
        dag = _kq_core.QuantumDAG(7, 0)
        for q in range(7):
            dag.add_gate("ry", [q], [0.2 + q])
            dag.add_gate("cx", [q, (q + 3) % 7], [])
        ops = [(q, kraus_flat(depolarizing(0.05))) for q in range(7)]
        s, copy = dag.simulate_dm_noisy_state(ops)
        v, view = dag.simulate_dm_noisy_state_view(ops)
        print(hashlib.sha256(copy.tobytes()).hexdigest(), hashlib.sha256(view.tobytes()).hexdigest(),
              s.purity(), v.purity())
    """
    path = os.pathsep.join([os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")])
    outs = {run_child(code, OMP_NUM_THREADS=str(w), PYTHONPATH=path)[0] for w in (1, 4)}
    assert len(outs) == 1
