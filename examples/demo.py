"""Builds a small circuit, simulates it and samples it."""
import _kq_core

print(f"_kq_core {_kq_core.__version__}")

# A three-qubit GHZ state with a symbolic phase, bound to a number.
dag = _kq_core.QuantumDAG(3, 3)
dag.add_gate("h", [0], [])
dag.add_gate("cx", [0, 1], [])
dag.add_gate("cx", [1, 2], [])
dag.add_gate("rz", [2], ["phi"])
dag = dag.bind({"phi": 0.25})
print(dag)
print(dag.to_gate_records())

# The same circuit as a flat gate list, Pauli-twirled with a fixed seed.
seq = _kq_core.GateSequence(3, 0)
seq.extend([("H", [0], []), ("CX", [0, 1], []), ("CX", [1, 2], []), ("RZ", [2], [0.25])])
print(seq, "twirled:", seq.pauli_twirl(7).to_gate_records())

# Simulate: amplitude i belongs to the basis state whose qubit q is bit q of i.
state = dag.simulate()
print("amplitudes:", {format(i, "03b"): complex(round(a.real, 4), round(a.imag, 4))
                      for i, a in enumerate(state) if abs(a) > 1e-12})
print("probabilities:", {format(i, "03b"): round(float(p), 4) for i, p in enumerate(abs(state) ** 2) if p > 1e-12})

# Sample 1000 shots with a fixed seed: the same seed always gives the same histogram.
print("counts (seed 42):", dict(sorted(dag.simulate_and_sample(1000, 42).items())))
