"""Adapters: each simulator builds its circuit from gate records (untimed) and runs it
(timed), returning the final state with qubit q as bit q of the index.

A peer that is not installed is skipped; `_kq_core` must be importable.
"""
import math

import numpy as np


class KqCore:
    """`_kq_core`: QuantumDAG.simulate (double precision); threads from OMP_NUM_THREADS."""
    name = "kq_core"
    precision = "f64"

    def __init__(self, threads, f32=False):
        import _kq_core
        self.kq = _kq_core
        self.f32 = f32
        if f32:
            self.name, self.precision = "kq_core_f32", "f32"

    def prepare(self, n, records, qv=None):
        # A quantum-volume circuit is built in one call where the module offers it.
        if qv is not None and hasattr(self.kq.GateSequence, "from_qv_circuit"):
            perms, angles, depth = qv
            seq = self.kq.GateSequence.from_qv_circuit(n, 0, depth, perms, angles)
            return seq.to_dag()
        dag = self.kq.QuantumDAG(n, 0)
        for name, qubits, params in records:
            dag.add_gate(name, qubits, params)
        return dag

    def run(self, dag):
        return dag.simulate_f32() if self.f32 else dag.simulate()


class Aer:
    """Qiskit Aer AerSimulator, statevector method, double precision."""
    name = "aer"
    precision = "f64"

    def __init__(self, threads):
        from qiskit import QuantumCircuit
        from qiskit_aer import AerSimulator
        self.QuantumCircuit = QuantumCircuit
        self.sim = AerSimulator(method="statevector", precision="double", max_parallel_threads=threads)

    def prepare(self, n, records, qv=None):
        qc = self.QuantumCircuit(n)
        for name, q, p in records:
            if name == "H":
                qc.h(q[0])
            elif name in ("CX", "CNOT"):
                qc.cx(q[0], q[1])
            elif name == "CZ":
                qc.cz(q[0], q[1])
            elif name == "SWAP":
                qc.swap(q[0], q[1])
            elif name == "RX":
                qc.rx(p[0], q[0])
            elif name == "RY":
                qc.ry(p[0], q[0])
            elif name == "RZ":
                qc.rz(p[0], q[0])
            elif name == "RZZ":
                qc.rzz(p[0], q[0], q[1])
            elif name == "CP":
                qc.cp(p[0], q[0], q[1])
            else:
                raise ValueError(f"no Aer gate for {name}")
        qc.save_statevector()
        return qc

    def run(self, qc):
        # Qiskit orders qubits as we do (qubit 0 = least significant bit).
        result = self.sim.run(qc, shots=1).result()
        return np.asarray(result.get_statevector(qc))


class Qulacs:
    """Qulacs QuantumState, double precision, after its light gate fusion (untimed);
    threads from OMP_NUM_THREADS."""
    name = "qulacs"
    precision = "f64"

    def __init__(self, threads):
        import qulacs
        from qulacs import gate
        from qulacs.circuit import QuantumCircuitOptimizer
        self.qulacs, self.gate, self.optimizer = qulacs, gate, QuantumCircuitOptimizer()

    def prepare(self, n, records, qv=None):
        c = self.qulacs.QuantumCircuit(n)
        for name, q, p in records:
            if name == "H":
                c.add_H_gate(q[0])
            elif name in ("CX", "CNOT"):
                c.add_CNOT_gate(q[0], q[1])
            elif name == "CZ":
                c.add_CZ_gate(q[0], q[1])
            elif name == "SWAP":
                c.add_SWAP_gate(q[0], q[1])
            # Qulacs' RX/RY/RZ and PauliRotation turn the other way: exp(+i t P / 2);
            # its RotX/RotY/RotZ are the usual exp(-i t P / 2).
            elif name == "RX":
                c.add_RotX_gate(q[0], p[0])
            elif name == "RY":
                c.add_RotY_gate(q[0], p[0])
            elif name == "RZ":
                c.add_RotZ_gate(q[0], p[0])
            elif name == "RZZ":
                c.add_gate(self.gate.PauliRotation([q[0], q[1]], [3, 3], -p[0]))
            elif name == "CP":
                c.add_gate(self.gate.DiagonalMatrix([q[0], q[1]], [1, 1, 1, complex(math.cos(p[0]), math.sin(p[0]))]))
            else:
                raise ValueError(f"no Qulacs gate for {name}")
        self.optimizer.optimize_light(c)
        return (n, c)

    def run(self, prepared):
        n, c = prepared
        state = self.qulacs.QuantumState(n)
        c.update_quantum_state(state)
        # Qulacs orders qubits as we do; get_vector copies, so it stays out of the timing.
        return state

    @staticmethod
    def vector(state):
        return state.get_vector()


class Qsim:
    """qsim through qsimcirq: single precision (complex64); cpu_threads = the thread count."""
    name = "qsim"
    precision = "f32"

    def __init__(self, threads):
        import cirq
        import qsimcirq
        self.cirq = cirq
        self.sim = qsimcirq.QSimSimulator(qsimcirq.QSimOptions(cpu_threads=threads))

    def prepare(self, n, records, qv=None):
        cirq = self.cirq
        qs = cirq.LineQubit.range(n)
        ops = []
        for name, q, p in records:
            a = [qs[i] for i in q]
            if name == "H":
                ops.append(cirq.H(a[0]))
            elif name in ("CX", "CNOT"):
                ops.append(cirq.CNOT(a[0], a[1]))
            elif name == "CZ":
                ops.append(cirq.CZ(a[0], a[1]))
            elif name == "SWAP":
                ops.append(cirq.SWAP(a[0], a[1]))
            elif name == "RX":
                ops.append(cirq.rx(p[0])(a[0]))
            elif name == "RY":
                ops.append(cirq.ry(p[0])(a[0]))
            elif name == "RZ":
                ops.append(cirq.rz(p[0])(a[0]))
            elif name == "RZZ":
                ops.append(cirq.ZZPowGate(exponent=p[0] / math.pi, global_shift=-0.5)(a[0], a[1]))
            elif name == "CP":
                ops.append(cirq.CZPowGate(exponent=p[0] / math.pi)(a[0], a[1]))
            else:
                raise ValueError(f"no Cirq gate for {name}")
        circuit = cirq.Circuit(ops)
        # Cirq puts the first qubit of the order in the most significant bit: list them
        # from the top qubit down so that qubit q lands on bit q.
        return circuit, list(reversed(qs))

    def run(self, prepared):
        circuit, order = prepared
        return self.sim.simulate(circuit, qubit_order=order).final_state_vector


PEERS = {"aer": Aer, "qulacs": Qulacs, "qsim": Qsim}


def as_vector(sim, out):
    """The numpy state vector of a run's output."""
    return sim.vector(out) if hasattr(sim, "vector") else np.asarray(out)


def fidelity(a, b):
    """|<a|b>|^2 / (|a|^2 |b|^2) in double precision."""
    a = np.asarray(a, dtype=np.complex128)
    b = np.asarray(b, dtype=np.complex128)
    overlap = np.vdot(a, b)
    return float(abs(overlap) ** 2 / (np.vdot(a, a).real * np.vdot(b, b).real))
