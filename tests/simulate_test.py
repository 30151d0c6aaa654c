"""QuantumDAG.simulate, simulate_msb, simulate_on and simulate_and_sample from Python:
random circuits against a NumPy dense reference, the zero-copy hand-off, the refusals of
circuits a whole-state run cannot honour, and seeded sampling (an independent ChaCha12
transcription, statistics)."""
import gc
import math

import numpy as np
import pytest

import _kq_core
from helpers import run_fresh
from reference import GATES, ChaCha12, apply, u3

QuantumDAG = _kq_core.QuantumDAG


def random_circuit(n, n_gates, seed, names=tuple(GATES)):
    """A QuantumDAG of random gates (with random unitaries on up to four qubits) and its
    state from the dense reference."""
    rng = np.random.default_rng(seed)
    dag = QuantumDAG(n, 0)
    state = np.zeros(2 ** n, dtype=complex)
    state[0] = 1
    for _ in range(n_gates):
        if n >= 1 and rng.random() < 0.08:
            k = int(rng.integers(1, min(n, 4) + 1))
            qubits = [int(q) for q in rng.choice(n, size=k, replace=False)]
            m, _ = np.linalg.qr(rng.normal(size=(2 ** k, 2 ** k)) + 1j * rng.normal(size=(2 ** k, 2 ** k)))
            dag.add_unitary(qubits, m)
            state = apply(state, n, qubits, m)
            continue
        candidates = [g for g in names if GATES[g][0] <= n]
        name = candidates[int(rng.integers(len(candidates)))]
        arity, n_params, build = GATES[name]
        qubits = [int(q) for q in rng.choice(n, size=arity, replace=False)]
        params = [float(x) for x in rng.uniform(-2 * math.pi, 2 * math.pi, size=n_params)]
        dag.add_gate(name.upper() if rng.random() < 0.5 else name, qubits, params)
        state = apply(state, n, qubits, build(*params))
    return dag, state


# ---------------------------------------------------------------------------------------
# Amplitudes

@pytest.mark.parametrize("n,n_gates,seed", [(1, 30, 1), (2, 60, 2), (3, 80, 3), (5, 150, 4), (7, 200, 5),
                                            (12, 150, 6), (17, 120, 7)])
def test_simulate_matches_the_dense_reference(n, n_gates, seed):
    dag, expected = random_circuit(n, n_gates, seed)
    got = dag.simulate()
    assert got.dtype == np.complex128 and got.shape == (2 ** n,)
    np.testing.assert_allclose(got, expected, atol=1e-11, rtol=0)


def test_every_gate_kind_alone_on_a_random_state():
    # A random product state first, so that every matrix entry matters.
    n = 3
    for name, (arity, n_params, build) in GATES.items():
        dag = QuantumDAG(n, 0)
        state = np.zeros(2 ** n, dtype=complex)
        state[0] = 1
        rng = np.random.default_rng(len(name))
        for q in range(n):
            angles = [float(x) for x in rng.uniform(0, 6, size=3)]
            dag.add_gate("u", [q], angles)
            state = apply(state, n, [q], u3(*angles))
        qubits = [2, 0, 1][:arity]
        params = [0.3, -1.1, 2.5][:n_params]
        dag.add_gate(name, qubits, params)
        state = apply(state, n, qubits, build(*params))
        np.testing.assert_allclose(dag.simulate(), state, atol=1e-13, rtol=0, err_msg=name)


@pytest.mark.parametrize("n,seed", [(0, 0), (1, 1), (3, 2), (6, 3), (16, 4)])
def test_simulate_msb_reverses_the_qubit_order(n, seed):
    dag, expected = random_circuit(n, 4 * n + 3 if n else 0, seed)
    lsb = dag.simulate()
    msb = dag.simulate_msb()
    assert msb.dtype == np.complex128 and msb.shape == (2 ** n,)
    # Reversing the qubit order of a little-endian vector is reversing its tensor axes.
    reversed_order = lsb.reshape([2] * n).transpose(list(reversed(range(n)))).reshape(-1) if n else lsb
    np.testing.assert_array_equal(msb, reversed_order)
    np.testing.assert_allclose(msb, expected.reshape([2] * n).T.reshape(-1) if n else expected, atol=1e-11)


def test_small_cases():
    empty = QuantumDAG(0, 0)
    for method in (empty.simulate, empty.simulate_msb, lambda: empty.simulate_on("cpu")):
        np.testing.assert_array_equal(method(), [1 + 0j])
    dag = QuantumDAG(2, 0)
    dag.add_gate("x", [0], [])
    np.testing.assert_array_equal(dag.simulate(), [0, 1, 0, 0])
    np.testing.assert_array_equal(dag.simulate_msb(), [0, 0, 1, 0])


def test_simulate_on_cpu_equals_simulate_and_other_devices_are_refused():
    dag, _ = random_circuit(4, 40, 11)
    np.testing.assert_array_equal(dag.simulate_on("cpu"), dag.simulate())
    with pytest.raises(RuntimeError, match=r"^GPU support not compiled\."):
        dag.simulate_on("gpu")
    for device in ["CPU", " cpu", "cpu ", "", "cuda"]:
        with pytest.raises(RuntimeError) as e:
            dag.simulate_on(device)
        assert str(e.value) == f"Unknown device '{device}'. Use 'cpu' or 'gpu'."
    assert QuantumDAG.gpu_available() is False and dag.gpu_available() is False


# ---------------------------------------------------------------------------------------
# The hand-off

def test_simulate_hands_the_core_buffer_to_numpy():
    live = _kq_core._testing.live_buffers
    dag, expected = random_circuit(5, 30, 21)
    before = live()
    for method in (dag.simulate, lambda: dag.simulate_on("cpu"), dag.simulate_msb):
        a = method()
        assert type(a) is np.ndarray and type(a.base).__name__ == "BufferOwner"
        assert not a.flags.owndata and a.flags.writeable and a.flags.c_contiguous
        assert live() == before + 1
        view = a[3:]
        del a
        gc.collect()
        assert live() == before + 1  # the view keeps the buffer
        del view
        gc.collect()
        assert live() == before


# ---------------------------------------------------------------------------------------
# Refusals

def sim_calls(dag):
    return {"simulate": dag.simulate, "simulate_msb": dag.simulate_msb, "simulate_on": lambda: dag.simulate_on("cpu"),
            "simulate_and_sample": lambda: dag.simulate_and_sample(10, 1)}


def conditioned(dag):
    dag.add_measure(0, 0)
    dag.add_gate_cond("x", [1], [], 0, 1)


def measured_then_gated(dag):
    dag.add_gate("h", [0], [])
    dag.add_measure(0, 0)
    dag.add_gate("cx", [0, 1], [])


def gated_then_reset(dag):
    dag.add_gate("h", [1], [])
    dag.add_gate("reset", [1], [])


@pytest.mark.parametrize("build,words", [(conditioned, "conditioned on classical bit 0"),
                                         (measured_then_gated, "follows a measurement"),
                                         (gated_then_reset, "Reset on qubit 1 follows a gate")])
def test_circuits_needing_per_shot_runs_are_refused(build, words):
    dag = QuantumDAG(2, 1)
    build(dag)
    for name, call in sim_calls(dag).items():
        with pytest.raises(ValueError, match="simulate_dynamic") as e:
            call()
        assert words in str(e.value), name


def test_terminal_measurements_and_initial_resets_change_nothing():
    dag = QuantumDAG(2, 2)
    dag.add_gate("reset", [0], [])
    dag.add_gate("h", [0], [])
    dag.add_gate("cx", [0, 1], [])
    dag.add_gate("barrier", [0, 1], [])
    dag.add_measure(0, 0)
    dag.add_gate("measure", [1], [])
    h = 1 / math.sqrt(2)
    np.testing.assert_allclose(dag.simulate(), [h, 0, 0, h], atol=1e-15)
    assert set(dag.simulate_and_sample(100, 3)) == {"00", "11"}


def every_engine(dag):
    """Every way to run a circuit, each refusing what it cannot apply before any work."""
    return dict(sim_calls(dag), simulate_f32=dag.simulate_f32, to_unitary=dag.to_unitary,
                simulate_pauli_expval_batch=lambda: dag.simulate_pauli_expval_batch([[3, 0]]),
                simulate_dynamic=lambda: dag.simulate_dynamic(10, 1),
                simulate_dynamic_no_shots=lambda: dag.simulate_dynamic(0, 1))


def test_custom_operations_are_refused_by_every_engine_alike():
    seq = _kq_core.GateSequence(2, 1)
    seq.add_gate("h", [0], [])
    seq.add_gate("foo", [0, 1], [0.5])
    seq.add_gate("measure", [0], [])
    dag = seq.to_dag()
    texts = set()
    for name, call in every_engine(dag).items():
        with pytest.raises(ValueError, match="Custom operation 'FOO'") as e:
            call()
        texts.add(str(e.value))
    assert texts == {"Custom operation 'FOO' on qubits [0, 1] has no matrix and cannot be simulated"}


def test_dynamic_runs_keep_running_what_whole_state_runs_refuse():
    dag = QuantumDAG(2, 2)
    measured_then_gated(dag)
    dag.add_measure(1, 1)
    with pytest.raises(ValueError, match="follows a measurement"):
        dag.simulate()
    assert set(dag.simulate_dynamic(200, 5)) == {"00", "11"}


@pytest.mark.parametrize("n", [40, 50])
def test_states_beyond_memory_raise_memory_error(n):
    dag = QuantumDAG(n, 0)
    dag.add_gate("h", [0], [])
    for name, call in sim_calls(dag).items():
        with pytest.raises(MemoryError) as e:
            call()
        text = str(e.value)
        assert f"{n} qubits" in text and str(16 << n) in text, name


def test_states_beyond_any_address_stop_with_capacity_overflow():
    dag = QuantumDAG(64, 0)
    with pytest.raises(BaseException) as e:
        dag.simulate()
    assert not isinstance(e.value, Exception) and e.value.args == ("capacity overflow",)


def test_unbound_parameters_stop_the_call():
    dag = QuantumDAG(1, 0)
    dag.add_gate("rx", [0], ["theta"])
    with pytest.raises(BaseException) as e:
        dag.simulate()
    assert not isinstance(e.value, Exception)
    assert e.value.args == ("Cannot evaluate unbound variable 'theta'. Call dag.bind() first.",)
    np.testing.assert_allclose(dag.bind({"theta": math.pi}).simulate(), [0, -1j], atol=1e-15)


# ---------------------------------------------------------------------------------------
# Sampling

def reference_sample(state, n, shots, seed):
    """The sampler transcribed: running sums of im^2 + re^2, one draw per shot."""
    rng = ChaCha12(seed)
    sums = [0.0]
    for a in state:
        sums.append(sums[-1] + (a.imag * a.imag + a.real * a.real))
    counts = {}
    for _ in range(shots):
        u = (rng.next_u64() >> 11) * 2.0 ** -53 * sums[-1]
        k = min(max(i for i in range(len(sums)) if sums[i] <= u), len(state) - 1)
        key = format(k, f"0{n}b") if n else ""
        counts[key] = counts.get(key, 0) + 1
    return counts


@pytest.mark.parametrize("n,seed,shots", [(1, 0, 50), (3, 7, 200), (5, 2 ** 64 - 1, 300)])
def test_sampling_matches_an_independent_transcription(n, seed, shots):
    dag, _ = random_circuit(n, 10 * n, 100 + n)
    assert dag.simulate_and_sample(shots, seed) == reference_sample(dag.simulate(), n, shots, seed)


def test_sampling_edges():
    assert QuantumDAG(0, 0).simulate_and_sample(3, 1) == {"": 3}
    dag = QuantumDAG(2, 0)
    dag.add_gate("x", [0], [])
    assert dag.simulate_and_sample(5, 9) == {"01": 5}
    assert dag.simulate_and_sample(0, 9) == {}
    # A basis state of probability 0 sits between equal sums and is never drawn.
    ghz = QuantumDAG(3, 0)
    ghz.add_gate("h", [0], [])
    ghz.add_gate("cx", [0, 1], [])
    ghz.add_gate("cx", [1, 2], [])
    assert set(ghz.simulate_and_sample(2000, 4)) == {"000", "111"}


def test_sampling_is_seeded_and_follows_the_probabilities():
    n = 6
    dag, state = random_circuit(n, 60, 31)
    shots = 100000
    counts = dag.simulate_and_sample(shots, 5)
    assert counts == dag.simulate_and_sample(shots, 5)
    assert counts != dag.simulate_and_sample(shots, 6)
    assert sum(counts.values()) == shots and all(len(k) == n for k in counts)
    probs = np.abs(state) ** 2
    seen = np.array([counts.get(format(i, "06b"), 0) for i in range(2 ** n)])
    keep = probs * shots >= 5  # chi-square over the outcomes expected often enough
    chi2 = np.sum((seen[keep] - shots * probs[keep]) ** 2 / (shots * probs[keep]))
    assert chi2 < keep.sum() + 6 * math.sqrt(2 * keep.sum())


def test_sampling_does_not_depend_on_the_worker_count(monkeypatch):
    # 17 qubits: the run is split over the pool when it has workers.
    code = """
        import _kq_core
        dag = _kq_core.QuantumDAG(17, 0)
        for q in range(17):
            dag.add_gate("ry", [q], [0.1 * q + 0.3])
        for q in range(16):
            dag.add_gate("cx", [q, q + 1], [])
        print(sorted(dag.simulate_and_sample(2000, 77).items()))
    """
    results = set()
    for threads in ("1", "4"):
        monkeypatch.setenv("OMP_NUM_THREADS", threads)
        results.add(run_fresh(code))
    assert len(results) == 1


# ---------------------------------------------------------------------------------------
# The Python surface

@pytest.mark.parametrize("name,signature", [("simulate", "($self)"), ("simulate_msb", "($self)"),
                                            ("simulate_on", "($self, device)"),
                                            ("simulate_and_sample", "($self, shots, seed)"),
                                            ("gpu_available", "()")])
def test_text_signatures(name, signature):
    assert getattr(QuantumDAG, name).__text_signature__ == signature
    assert getattr(QuantumDAG, name).__doc__


@pytest.mark.parametrize("call,exc,text", [
    (lambda d: d.simulate_and_sample(-1, 0), OverflowError, None),
    (lambda d: d.simulate_and_sample(1, 2 ** 64), OverflowError, None),
    (lambda d: d.simulate_and_sample("3", 0), TypeError, "argument 'shots': "),
    (lambda d: d.simulate_and_sample(3, 1.5), TypeError, "argument 'seed': "),
    (lambda d: d.simulate_and_sample(3), TypeError,
     "QuantumDAG.simulate_and_sample() missing 1 required positional argument: 'seed'"),
    (lambda d: d.simulate_on(0), TypeError, "argument 'device': "),
    (lambda d: d.simulate_on(device="cpu", dev="x"), TypeError,
     "QuantumDAG.simulate_on() got an unexpected keyword argument 'dev'"),
])
def test_argument_errors(call, exc, text):
    dag = QuantumDAG(1, 0)
    with pytest.raises(exc) as e:
        call(dag)
    if text is not None:
        assert str(e.value).startswith(text)
    assert dag.simulate_and_sample(shots=2, seed=0) == {"0": 2}  # keywords work, nothing is left borrowed


def test_simulations_borrow_the_circuit_shared():
    dag = QuantumDAG(1, 0)
    seen = []

    class Shots:
        def __index__(self):
            try:
                dag.add_gate("x", [0], [])
            except RuntimeError as e:
                seen.append(str(e))
            seen.append(dag.gate_count())  # a second shared borrow is fine
            return 4

    assert dag.simulate_and_sample(Shots(), 1) == {"0": 4}
    assert seen == ["Already borrowed", 0]


@pytest.mark.parametrize("angle", [float("nan"), float("inf")])
def test_samplers_refuse_states_that_are_not_finite(angle):
    # rx(nan) makes every amplitude NaN: no outcome has a probability to draw by.
    dag = QuantumDAG(2, 2)
    dag.add_gate("rx", [0], [angle])
    dag.add_gate("h", [1], [])
    for call in (lambda: dag.simulate_and_sample(10, 1), lambda: dag.simulate_dynamic(10, 1)):
        with pytest.raises(ValueError, match="not finite"):
            call()
