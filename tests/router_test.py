"""Router: worked routings, errors, the seed and budget settings, and two properties on random
circuits and maps: every two-qubit gate lands on a link, and the routed unitary is the input's
up to the layouts in Router.last_routing."""

import numpy as np
import networkx as nx
import pytest

from _kq_core import CouplingMap, QuantumDAG, Router


def circuit(n, gates, n_cbits=0):
    dag = QuantumDAG(n, n_cbits)
    for name, qubits, *params in gates:
        dag.add_gate(name, list(qubits), list(params[0]) if params else [])
    return dag


def records(dag):
    return [(name, list(qubits)) for name, qubits, _ in dag.to_gate_records()]


@pytest.fixture(autouse=True)
def default_settings(monkeypatch):
    monkeypatch.delenv("KQ_ROUTER_SEED", raising=False)
    monkeypatch.delenv("KQ_ROUTER_MAX_SWAPS", raising=False)


@pytest.mark.parametrize("seed", [None, "0", "77", "entropy"])
def test_three_cnots_on_a_line(monkeypatch, seed):
    if seed is not None:
        monkeypatch.setenv("KQ_ROUTER_SEED", seed)
    dag = circuit(3, [("cx", (0, 1)), ("cx", (1, 2)), ("cx", (0, 2))])
    router = Router(CouplingMap.linear(3))
    assert router.last_routing is None
    out = router.route(dag)
    assert out.n_qubits() == 3
    assert records(out) == [("cx", [0, 1]), ("cx", [1, 2]), ("swap", [0, 1]), ("cx", [1, 2])]
    assert router.last_routing == {"initial_layout": [0, 1, 2], "final_layout": [1, 0, 2], "swaps": 1}
    assert records(dag) == [("cx", [0, 1]), ("cx", [1, 2]), ("cx", [0, 2])]  # input unchanged


def test_errors_and_last_routing():
    router = Router(coupling=CouplingMap.linear(3))
    router.route(circuit(2, [("cx", (0, 1))]))
    assert router.last_routing["swaps"] == 0
    with pytest.raises(RuntimeError, match=r"^Cannot route: circuit has 4 qubits but device has only 3$"):
        router.route(QuantumDAG(4, 0))
    assert router.last_routing is None
    with pytest.raises(RuntimeError, match=r"^Cannot route gate CCX on 3 qubits: decompose it into one- and "
                                           r"two-qubit gates first$"):
        router.route(circuit(3, [("ccx", (0, 1, 2))]))
    islands = Router(CouplingMap.from_edges(4, [(0, 1), (2, 3)]))
    with pytest.raises(RuntimeError, match=r"^No valid SWAP found to make progress \(stuck at gate on qubits \[\d, \d\]\)$"):
        islands.route(circuit(3, [("cx", (0, 1)), ("cx", (1, 2)), ("cx", (0, 2))]))
    assert Router(CouplingMap.ionq_forte()).route(circuit(3, [("ccx", (0, 1, 2))])).n_qubits() == 36
    with pytest.raises(AttributeError):
        router.last_routing = None
    with pytest.raises(TypeError, match="argument 'coupling'"):
        Router(CouplingMap)
    with pytest.raises(TypeError, match="argument 'dag'"):
        router.route(CouplingMap.linear(3))
    with pytest.raises(TypeError):
        Router()


def test_class_shape():
    assert Router.__doc__.endswith("Python wrapper around the SABRE router.")
    assert Router.__text_signature__ == "(coupling)"
    assert Router.route.__doc__ == "Route a circuit for the hardware topology."
    assert Router.route.__text_signature__ == "($self, dag)"
    assert repr(Router(CouplingMap.grid(2, 2))) == "Router(topology=CouplingMap(n_qubits=4))"
    # The router keeps its own copy of the map.
    cm = CouplingMap.linear(5)
    router = Router(cm)
    del cm
    assert router.route(circuit(2, [("cx", (1, 0))])).n_qubits() == 5


def test_default_seed_is_deterministic():
    rng = np.random.default_rng(3)
    gates = [("cx", tuple(rng.choice(8, 2, replace=False))) for _ in range(60)]
    router = Router(CouplingMap.grid(2, 4))
    a = router.route(circuit(8, gates))
    first = router.last_routing
    b = Router(CouplingMap.grid(2, 4)).route(circuit(8, gates))
    assert records(a) == records(b) and first is not None


def test_budget_setting_is_read_at_every_call(monkeypatch):
    # All pairs of four qubits on a line: with no budget every trial fails, and the unbounded
    # pass from the identity layout decides.
    dag = circuit(4, [("cx", p) for p in [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3), (3, 0), (2, 0)]])
    router = Router(CouplingMap.linear(4))
    monkeypatch.setenv("KQ_ROUTER_MAX_SWAPS", "0")
    router.route(dag)
    assert router.last_routing["initial_layout"] == [0, 1, 2, 3]
    assert router.last_routing["swaps"] >= 2
    monkeypatch.setenv("KQ_ROUTER_MAX_SWAPS", " 0")  # untrimmed: the default budget
    router.route(dag)
    assert router.last_routing["swaps"] >= 2


def test_measurements_keep_their_bits():
    # A CZ-CZ-CX triangle (a line needs a SWAP for it) sets qubit 2; the last X clears qubit 0.
    # Qubit 2 is measured into bit 0, and X on qubit 1 runs only when bit 0 reads 1, so qubit 1
    # ends at 1 only when the routed measurement still writes bit 0.
    dag = QuantumDAG(3, 3)
    dag.add_gate("x", [0], [])
    for name, pair in (("cz", [0, 1]), ("cz", [1, 2]), ("cx", [0, 2])):
        dag.add_gate(name, pair, [])
    dag.add_gate("x", [0], [])
    dag.add_measure(2, 0)
    dag.add_measure(0, 2)
    dag.add_gate_cond("x", [1], [], 0, 1)
    dag.add_measure(1, 1)
    router = Router(CouplingMap.linear(4))
    out = router.route(dag)
    assert out.n_qubits() == 4 and out.n_cbits() == 3
    assert router.last_routing["swaps"] >= 1
    assert dag.simulate_dynamic(20, 5) == {"110": 20}
    (key, count), = out.simulate_dynamic(20, 5).items()
    final = router.last_routing["final_layout"]
    assert count == 20
    # Keys print the highest qubit first; read the routed one back in logical order.
    assert "".join(key[3 - final[l]] for l in (2, 1, 0)) == "110"
    assert key[3 - final[3]] == "0"


def layout_permutation(layout):
    d = len(layout)
    image = np.zeros(2**d, dtype=np.int64)
    for x in range(2**d):
        image[x] = sum(((x >> l) & 1) << layout[l] for l in range(d))
    return image


ONE = ["h", "t", "sx", "y"]
TWO = ["cx", "cz", "cy", "swap", "iswap", "ecr", "rzz", "crx", "cp"]


def random_circuit(rng, n, n_gates):
    gates = []
    for _ in range(n_gates):
        a, b = (int(q) for q in rng.choice(n, 2, replace=False))
        if rng.random() < 0.3:
            gates.append((ONE[rng.integers(len(ONE))], (a,)))
        else:
            name = TWO[rng.integers(len(TWO))]
            params = [float(rng.uniform(-3, 3))] if name in ("rzz", "crx", "cp") else []
            gates.append((name, (a, b), params))
    return gates


def maps(rng, n):
    g = nx.random_labeled_tree(n + int(rng.integers(0, 8 - n)), seed=int(rng.integers(1 << 30)))
    g.add_edges_from((int(a), int(b)) for a, b in rng.integers(0, g.number_of_nodes(), (2, 2)) if a != b)
    return [CouplingMap.linear(n), CouplingMap.grid(2, 3) if n <= 6 else CouplingMap.grid(2, 4),
            CouplingMap.heavy_hex(7), CouplingMap.from_edges(g.number_of_nodes(), list(g.edges()))]


@pytest.mark.parametrize("seed", range(6))
def test_routed_circuits_respect_the_map_and_the_unitary(seed):
    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(3, 7))
    gates = random_circuit(rng, n, int(rng.integers(8, 30)))
    dag = circuit(n, gates)
    u_in = dag.to_unitary()
    for cm in maps(rng, n):
        router = Router(cm)
        out = router.route(dag)
        d = cm.n_qubits()
        links = {tuple(e) for e in cm.edges()}
        for name, qubits in records(out):
            if len(qubits) == 2:
                assert tuple(sorted(qubits)) in links, (name, qubits)
        routing = router.last_routing
        pi = layout_permutation(routing["initial_layout"])
        pf = layout_permutation(routing["final_layout"])
        wide = np.kron(np.eye(2 ** (d - n)), u_in)
        expected = np.zeros_like(wide)
        expected[np.ix_(pf, pi)] = wide
        np.testing.assert_allclose(out.to_unitary(), expected, atol=1e-10)
