"""CouplingMap: builders, queries and refusals, with networkx as the reference for hop counts."""

import math

import networkx as nx
import pytest

import _kq_core
from _kq_core import CouplingMap

from helpers import internal_failure

UNREACHABLE = 2**64 - 1


def reference_distances(n, edges):
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(edges)
    return dict(nx.all_pairs_shortest_path_length(g))


def brick_wall(n):
    """The lattice of heavy_hex written out for the tests: rows of w = ceil(sqrt(n)) qubits,
    vertical links from even columns only."""
    if n == 0:
        return []
    w = math.ceil(math.sqrt(n))
    rows = -(-n // w)
    links = []
    for d in range(n):
        r, c = divmod(d, w)
        if c + 1 < w and d + 1 < n:
            links.append((d, d + 1))
        if r + 1 < rows and c % 2 == 0 and d + w < n:
            links.append((d, d + w))
    return sorted(links)


BUILDERS = [
    # (call, n_qubits, every link, or None to check only the count and the lattice)
    (lambda: CouplingMap.linear(0), 0, []),
    (lambda: CouplingMap.linear(1), 1, []),
    (lambda: CouplingMap.linear(4), 4, [(0, 1), (1, 2), (2, 3)]),
    (lambda: CouplingMap.grid(2, 3), 6, [(0, 1), (0, 3), (1, 2), (1, 4), (2, 5), (3, 4), (4, 5)]),
    (lambda: CouplingMap.grid(rows=0, cols=5), 0, []),
    (lambda: CouplingMap.grid(5, 0), 0, []),
    (lambda: CouplingMap.all_to_all(4), 4, [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]),
    (lambda: CouplingMap.heavy_hex(0), 0, []),
    (lambda: CouplingMap.heavy_hex(3), 3, [(0, 1), (0, 2)]),
    (lambda: CouplingMap.heavy_hex(7), 7, [(0, 1), (0, 3), (1, 2), (2, 5), (3, 4), (3, 6), (4, 5)]),
    (lambda: CouplingMap.heavy_hex(n=127), 127, brick_wall(127)),
    (lambda: CouplingMap.ibm_eagle(), 127, brick_wall(127)),
    (lambda: CouplingMap.ionq_forte(), 36, [(a, b) for a in range(36) for b in range(a + 1, 36)]),
    (lambda: CouplingMap.from_edges(3, [(1, 0), (0, 1), (0, 1)]), 3, [(0, 1)]),
    (lambda: CouplingMap.from_edges(n_qubits=4, edges=((2, 3), (0, 1))), 4, [(0, 1), (2, 3)]),
]


@pytest.mark.parametrize("build, n_qubits, links", BUILDERS)
def test_builders(build, n_qubits, links):
    cm = build()
    assert cm.n_qubits() == n_qubits
    assert cm.edges() == links
    assert cm.n_edges() == len(links)
    assert repr(cm) == f"CouplingMap(n_qubits={n_qubits}, n_edges={len(links)})"
    ref = reference_distances(n_qubits, links)
    for a in range(n_qubits):
        for b in range(n_qubits):
            expected = ref[a].get(b, UNREACHABLE)
            assert cm.distance(a, b) == expected, (a, b)
            assert cm.is_connected(a, b) == (expected <= 1)


def test_named_devices():
    eagle = CouplingMap.ibm_eagle()
    assert eagle.n_edges() == 174
    g = nx.Graph(eagle.edges())
    assert nx.is_connected(g) and max(d for _, d in g.degree) == 4  # a brick wall, not a device graph
    assert CouplingMap.ionq_forte().n_edges() == 630
    assert CouplingMap.grid(12, 12).distance(0, 143) == 22


def test_random_edge_lists_against_networkx():
    rng = nx.utils.create_random_state(11)
    for _ in range(20):
        n = int(rng.randint(1, 14))
        g = nx.gnm_random_graph(n, int(rng.randint(0, 2 * n)), seed=int(rng.randint(1 << 30)))
        cm = CouplingMap.from_edges(n, [tuple(e) for e in g.edges()])
        assert cm.edges() == sorted(tuple(sorted(e)) for e in g.edges())
        ref = dict(nx.all_pairs_shortest_path_length(g))
        for a in range(n):
            for b in range(n):
                assert cm.distance(a, b) == ref[a].get(b, UNREACHABLE)


def test_queries_outside_the_map():
    cm = CouplingMap.linear(3)
    assert cm.is_connected(5, 5) and not cm.is_connected(0, 7) and not cm.is_connected(7, 0)
    assert cm.distance(9, 9) == 0
    assert internal_failure(lambda: cm.distance(0, 9)) == "index out of bounds: the len is 3 but the index is 9"
    assert CouplingMap.from_edges(4, [(0, 1), (2, 3)]).distance(1, 2) == UNREACHABLE


def test_refusals():
    with pytest.raises(ValueError, match=r"^self-link \(1, 1\) in coupling map$"):
        CouplingMap.from_edges(3, [(0, 1), (1, 1)])
    assert internal_failure(lambda: CouplingMap.from_edges(3, [(0, 3)])) == (
        "index out of bounds: the len is 3 but the index is 3")
    with pytest.raises(OverflowError, match="4294967296 rows and 4294967297 columns"):
        CouplingMap.grid(2**32, 2**32 + 1)
    with pytest.raises(MemoryError, match="coupling map of 1000000 qubits needs 8000032000000 bytes"):
        CouplingMap.linear(10**6)
    with pytest.raises(MemoryError):
        CouplingMap.all_to_all(2**40)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: CouplingMap.from_edges(3, "01"), TypeError, "argument 'edges': Can't extract `str` to `Vec`"),
    (lambda: CouplingMap.from_edges(3, [[0, 1]]), TypeError, "argument 'edges'"),
    (lambda: CouplingMap.from_edges(3, [(0, 1, 2)]), TypeError, "argument 'edges'"),
    (lambda: CouplingMap.linear(-1), OverflowError, None),
    (lambda: CouplingMap.linear(2**64), OverflowError, None),
    (lambda: CouplingMap.linear("3"), TypeError, "argument 'n'"),
    (lambda: CouplingMap.grid(2), TypeError, None),
    (lambda: CouplingMap(), TypeError, "No constructor defined for CouplingMap"),
    (lambda: CouplingMap.linear(3).n_qubits(1), TypeError, None),
    (lambda: CouplingMap.linear(3).distance(0, -1), OverflowError, None),
])
def test_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text:
        assert text in str(info.value)


def test_class_shape():
    assert CouplingMap.__doc__ == "Python wrapper around a hardware coupling map."
    assert CouplingMap.linear.__doc__ == "Create a linear coupling map: 0—1—2—…—(n-1)."
    assert CouplingMap.linear.__text_signature__ == "(n)"
    assert CouplingMap.grid.__doc__ == "Create a grid coupling map (rows × cols)."
    assert CouplingMap.from_edges.__text_signature__ == "(n_qubits, edges)"
    assert CouplingMap.edges.__doc__ == "Get all edges as a list of (qubit_a, qubit_b) pairs."
    assert CouplingMap.heavy_hex.__doc__ == "Create a heavy-hex coupling map with n qubits."
    assert CouplingMap.distance.__text_signature__ == "($self, a, b)"
    assert CouplingMap.n_qubits.__doc__ is None
    names = [n for n in vars(CouplingMap) if not n.startswith("_")]
    assert names == ["linear", "grid", "all_to_all", "from_edges", "ibm_eagle", "ionq_forte", "n_qubits",
                     "n_edges", "is_connected", "distance", "edges", "heavy_hex"]
    # A static builder called on an instance returns a new map and leaves the instance be.
    cm = CouplingMap.linear(2)
    other = cm.linear(5)
    assert other.n_qubits() == 5 and cm.n_qubits() == 2
    assert isinstance(_kq_core.CouplingMap.ibm_eagle(), CouplingMap)
