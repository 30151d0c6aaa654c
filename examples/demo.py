"""A short tour of _kq_core, one small example per subsystem; every printed number can be
checked by eye against the comment above it."""
import collections
import math
import pathlib

import numpy as np

import _kq_core
from _kq_core import Compiler, MWPMDecoder, PulseSchedule, QECCode, QuantumDAG

print(f"_kq_core {_kq_core.__version__}")


def section(title):
    print(f"\n== {title}")


# A W state from the QASMBench set beside the repository, or the same program inline.
W_STATE = """OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
gate cH a,b { h b; sdg b; cx a,b; h b; t b; cx a,b; t b; h b; s b; x b; s a; }
u3(1.91063,0,0) q[0];
cH q[0],q[1];
ccx q[0],q[1],q[2];
x q[0];
x q[1];
cx q[0],q[1];
measure q[0] -> c[0];
measure q[1] -> c[1];
measure q[2] -> c[2];
"""
section("OpenQASM 2 import")
path = pathlib.Path(__file__).resolve().parents[2] / "shared" / "data" / "qasmbench" / "wstate_n3.qasm"
text = path.read_text() if path.is_file() else W_STATE
w = QuantumDAG.from_qasm2(text)
print(f"{path.name if path.is_file() else 'inline W state'}: {w.n_qubits()} qubits, {w.gate_count()} operations")

# Simulate and sample: a W state has one qubit set, each of the three with probability 1/3.
# Amplitude i belongs to the basis state whose qubit q is bit q of i; sample keys print qubit 0 last.
section("Statevector: simulate and sample")
probabilities = np.abs(w.simulate()) ** 2
print("probabilities:", {format(i, "03b"): round(float(p), 4) for i, p in enumerate(probabilities) if p > 1e-9})
print("1000 shots (seed 7):", dict(sorted(w.simulate_and_sample(1000, 7).items())))

# A noisy density matrix: X, then amplitude damping with gamma = 0.25, leaves P(1) = 0.75
# and purity 0.25^2 + 0.75^2 = 0.625.
section("Density matrix with noise")
gamma = 0.25
damping = [np.array([[1, 0], [0, math.sqrt(1 - gamma)]]), np.array([[0, math.sqrt(gamma)], [0, 0]])]
flat = [float(v) for m in damping for z in m.reshape(-1) for v in (z.real, z.imag)]
flip = QuantumDAG(1, 0)
flip.add_gate("x", [0], [])
rho, _ = flip.simulate_dm_noisy_state([(0, flat)])
print("P(0), P(1):", [round(float(p), 4) for p in rho.probabilities()], " purity:", round(rho.purity(), 4))

# MPS: an 8-qubit GHZ chain needs bond 2, so <Z0 Z7> = 1 with nothing discarded; a Bell pair
# held at bond 1 keeps one of its two equal weights, discarding 0.5.
section("Matrix-product state")
ghz = QuantumDAG(8, 0)
ghz.add_gate("h", [0], [])
for q in range(7):
    ghz.add_gate("cx", [q, q + 1], [])
state = ghz.simulate_to_state(method="mps", bond_dim=2)
print("<Z0 Z7> =", round(state.expectation([([3, 0, 0, 0, 0, 0, 0, 3], 1.0, 0.0)]), 6),
      " report:", state.truncation_report())
bell = QuantumDAG(2, 0)
bell.add_gate("h", [0], [])
bell.add_gate("cx", [0, 1], [])
print("Bell pair at bond 1:", bell.simulate_to_state(method="mps", bond_dim=1).truncation_report())

# Stabilizer: a 60-qubit GHZ state shows only all zeros or all ones, about half each.
section("Stabilizer")
big = QuantumDAG(60, 0)
big.add_gate("h", [0], [])
for q in range(59):
    big.add_gate("cx", [q, q + 1], [])
counts = big.simulate_to_state(method="stabilizer").sample(1000, 3)
print({k[:6] + "..." + k[-6:]: v for k, v in sorted(counts.items())})

# Gradient: <Z> after RY(theta) on |0> is cos(theta), so d/dtheta = -sin(theta).
section("Adjoint gradient")
ry = QuantumDAG(1, 0)
ry.add_gate("ry", [0], ["theta"])
grad = ry.adjoint_grad([([3], 1.0, 0.0)], {"theta": 0.5})
print("d<Z>/dtheta at 0.5:", round(grad["theta"], 6), " -sin(0.5) =", round(-math.sin(0.5), 6))

# Compile a triangle of CX gates for a line of three qubits with the native set RZ, SX, X,
# CX: one CX joins the two ends of the line, so a SWAP (three CX) comes in, six CX in all;
# the H becomes RZ, SX, RZ, SX, RZ.
section("Compile for a device")
triangle = QuantumDAG(3, 0)
triangle.add_gate("h", [0], [])
for a, b in [(0, 1), (1, 2), (0, 2)]:
    triangle.add_gate("cx", [a, b], [])
device = Compiler("line3", ["RZ", "SX", "X", "CX"], 3, [(0, 1), (1, 2)])
compiled = device.compile(triangle)
print(device)
print("gate counts:", dict(sorted(collections.Counter(r[0] for r in compiled.to_gate_records()).items())))

# Decode a distance-3 surface code: an X error on the centre qubit 4 fires the two Z
# plaquettes that hold it; the correction clears every check.
section("Surface-code decoding")
code = QECCode.surface(3)
print(code)
z_checks = [[1, 2, 4, 5], [3, 4, 6, 7], [0, 1], [7, 8]]  # data qubit (r, c) = 3r + c


def syndrome_of(flipped):
    return [sum(q in flipped for q in check) % 2 for check in z_checks]


syndrome = syndrome_of({4})
correction = MWPMDecoder(code.n_data(), z_checks).decode(syndrome)
residual = syndrome_of({4} ^ {q for q, _ in correction})
print("syndrome:", syndrome, " correction:", correction, " after correction:", residual)

# Pulses: a Gaussian on qubit 0 (160 samples) and a square pulse on qubit 1 (100), a
# barrier, then a DRAG pulse on qubit 1 that waits for the barrier: it runs from 160 to 210.
# Three instructions (a barrier is none).
section("Pulse schedule")
schedule = PulseSchedule("demo")
schedule.play_gaussian(0, 160, 40, 0.5)
schedule.play_square(1, 100, 0.2)
schedule.barrier()
schedule.play_drag(1, 50, 10, 0.25, 0.1)
print(schedule, " channels:", schedule.channels())

# Files out: a dynamic circuit as OpenQASM 3, and the JSON circuit format read back unchanged.
section("OpenQASM 3 and JSON out")
dynamic = QuantumDAG(2, 1)
dynamic.add_gate("h", [0], [])
dynamic.add_measure(0, 0)
dynamic.add_gate_cond("x", [1], [], 0, 1)
print(dynamic.to_qasm3(), end="")
text = dynamic.to_json()
print(f"JSON: {len(text)} characters; reads back the same:",
      QuantumDAG.from_json(text).to_gate_records() == dynamic.to_gate_records())
