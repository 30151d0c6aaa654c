"""Time from SIGINT to the KeyboardInterrupt of a long call, per call, median of a few runs.

    python3 bench/interrupt_latency.py [--runs 5]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

CALLS = {
    "simulate_and_sample(2**63)": "dag = QuantumDAG(1, 0); dag.add_gate('h', [0], [])\n"
                                  "call = lambda: dag.simulate_and_sample(2**63, 1)",
    "simulate_and_sample(2**63), 20 qubits": "dag = QuantumDAG(20, 0)\n"
                                             "for q in range(20): dag.add_gate('h', [q], [])\n"
                                             "call = lambda: dag.simulate_and_sample(2**63, 1)",
    "simulate_dynamic(10**12)": "dag = QuantumDAG(2, 2); dag.add_gate('h', [0], []); dag.add_measure(0, 0)\n"
                                "dag.add_gate_cond('x', [1], [], 0, 1)\n"
                                "call = lambda: dag.simulate_dynamic(10**12, 1)",
    "simulate_dynamic(10**12), 20 qubits": "dag = QuantumDAG(20, 1)\n"
                                           "for q in range(20): dag.add_gate('ry', [q], [0.3])\n"
                                           "dag.add_measure(0, 0)\n"
                                           "call = lambda: dag.simulate_dynamic(10**12, 1)",
    "to_unitary(), 12 qubits": "dag = QuantumDAG(12, 0)\n"
                               "for i in range(4000): dag.add_gate('rx', [i % 12], [0.1 * i])\n"
                               "call = lambda: dag.to_unitary()",
    "from_qasm2, 2^26 calls of long arguments": "e = '+'.join(['t'] * 1000)\n"
                                                "text = 'qreg q[1];\\ngate g0(t) a { }\\n' + ''.join(\n"
                                                "    f'gate g{i}(t) a {{ g{i - 1}({e}) a; g{i - 1}({e}) a; }}\\n'"
                                                " for i in range(1, 26)) + 'g25(0.5) q[0];'\n"
                                                "call = lambda: QuantumDAG.from_qasm2(text)",
    "StabilizerTableau.sample(2**62), GHZ 1000": "from _kq_core import StabilizerTableau\n"
                                                 "t = StabilizerTableau.from_gate_list(1000, [('H', [0])] + "
                                                 "[('CX', [q - 1, q]) for q in range(1, 1000)])\n"
                                                 "call = lambda: t.sample(2**62, 1)",
    "StabilizerTableau.from_gate_list, 3e6 CX": "from _kq_core import StabilizerTableau\n"
                                                 "gates = [('CX', [0, 1])] * 3_000_000\n"
                                                 "call = lambda: StabilizerTableau.from_gate_list(1024, gates)",
    "simulate_to_state('stabilizer'), 1e6 CX": "dag = QuantumDAG(1000, 0)\n"
                                               "for i in range(10**6): dag.add_gate('cx', [i % 1000, (i + 1) % 1000], [])\n"
                                               "call = lambda: dag.simulate_to_state('stabilizer')",
    "State.expectation, 20 qubits, 1e5 terms": "dag = QuantumDAG(20, 0)\n"
                                               "for q in range(20): dag.add_gate('h', [q], [])\n"
                                               "s = dag.simulate_to_state('statevector')\n"
                                               "call = lambda: s.expectation([([1] * 20, 1.0, 0.0)] * 10**5)",
    "State.variance, 20 qubits, 3e4 terms": "dag = QuantumDAG(20, 0)\n"
                                             "for q in range(20): dag.add_gate('h', [q], [])\n"
                                             "s = dag.simulate_to_state('statevector')\n"
                                             "call = lambda: s.variance([([1] * 20, 1.0, 0.0)] * 3 * 10**4)",
    "State.expectation, stabilizer, 1e6 terms": "dag = QuantumDAG(1000, 0); dag.add_gate('h', [0], [])\n"
                                                "s = dag.simulate_to_state('stabilizer')\n"
                                                "call = lambda: s.expectation([([3], 1.0, 0.0)] * 10**6)",
    "State.qfim, 12 qubits, 2000 parameters": "dag = QuantumDAG(12, 0)\n"
                                              "for i in range(2000): dag.add_gate('rx', [i % 12], [f'p{i}'])\n"
                                              "v = {f'p{i}': 0.1 for i in range(2000)}\n"
                                              "s = dag.bind(v).simulate_to_state('statevector')\n"
                                              "call = lambda: s.qfim(dag, v)",
    "State.entropy, density matrix, 12 qubits": "dag = QuantumDAG(12, 0)\n"
                                                "for q in range(12): dag.add_gate('ry', [q], [0.3 + q])\n"
                                                "s = dag.simulate_to_state('density_matrix')\n"
                                                "call = lambda: s.entropy()",
    "hamiltonian_expval, 20 qubits, 1e4 terms": "import numpy as np\nfrom _kq_core import hamiltonian_expval\n"
                                                "sv = np.full(2**20, 2**-10, dtype=complex)\n"
                                                "call = lambda: hamiltonian_expval(sv, [([1] * 20, 1.0, 0.0)] * 10**4)",
    "CouplingMap.from_edges, K(1500, 1500)": "from _kq_core import CouplingMap\n"
                                             "edges = [(a, b) for a in range(1500) for b in range(1500, 3000)]\n"
                                             "call = lambda: CouplingMap.from_edges(3000, edges)",
    "CouplingMap.grid(150, 150)": "from _kq_core import CouplingMap\n"
                                  "call = lambda: CouplingMap.grid(150, 150)",
    "CouplingMap.from_edges, 20000 qubits, 4e4 links": "import random\nfrom _kq_core import CouplingMap\n"
                                                        "rng = random.Random(3)\n"
                                                        "e = [tuple(rng.sample(range(20000), 2)) for _ in range(40000)]\n"
                                                        "call = lambda: CouplingMap.from_edges(20000, e)",
    "State.partial_trace, 13 of 26 qubits": "dag = QuantumDAG(26, 0); dag.add_gate('h', [0], [])\n"
                                            "for q in range(25): dag.add_gate('cx', [q, q + 1], [])\n"
                                            "s = dag.simulate_to_state('statevector')\n"
                                            "call = lambda: s.partial_trace(list(range(0, 26, 2)))",
    "State.mutual_info, 6 | 7 of 26 qubits": "dag = QuantumDAG(26, 0); dag.add_gate('h', [0], [])\n"
                                             "for q in range(25): dag.add_gate('cx', [q, q + 1], [])\n"
                                             "s = dag.simulate_to_state('statevector')\n"
                                             "call = lambda: s.mutual_info(list(range(6)), list(range(6, 13)))",
    "QuantumDAG.to_json, 3e6 RZ": "from _kq_core import GateSequence\n"
                                  "seq = GateSequence(20, 0)\n"
                                  "seq.extend([('rz', [q], [0.1]) for q in range(20)] * 150_000)\n"
                                  "dag = seq.to_dag()\n"
                                  "call = lambda: dag.to_json()",
    "Router.route, 2e5 CX on grid(20, 20)": "import random\nfrom _kq_core import CouplingMap, Router\n"
                                            "rng = random.Random(5); dag = QuantumDAG(400, 0)\n"
                                            "for _ in range(200000): dag.add_gate('cx', rng.sample(range(400), 2), [])\n"
                                            "r = Router(CouplingMap.grid(20, 20))\n"
                                            "call = lambda: r.route(dag)",
    "Compiler.compile, 1e4 CX on grid(40, 40)": "import random\nfrom _kq_core import Compiler, CouplingMap\n"
                                                "rng = random.Random(5); dag = QuantumDAG(1600, 0)\n"
                                                "for _ in range(10000): dag.add_gate('cx', rng.sample(range(1600), 2), [])\n"
                                                "c = Compiler('g', ['RZ', 'SX', 'X', 'CX'], 1600,"
                                                " CouplingMap.grid(40, 40).edges(), 1)\n"
                                                "call = lambda: c.compile(dag)",
}


def latency(setup):
    # A shell that starts the bench in the background ignores SIGINT: the child restores
    # Python's own handler.
    code = ("import signal, sys, time\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "from _kq_core import QuantumDAG\n" + setup + "\nprint('ready', flush=True)\n"
            "try:\n    call()\nexcept KeyboardInterrupt:\n    print(time.monotonic(), flush=True)\n")
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        return float(out.strip()) - sent
    finally:
        proc.kill()
        proc.wait()


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=5)
    args = p.parse_args(argv)
    print(f"# SIGINT to KeyboardInterrupt, median and worst of {args.runs} runs (load average "
          f"{os.getloadavg()[0]:.1f})")
    for name, setup in CALLS.items():
        times = [latency(setup) for _ in range(args.runs)]
        print(f"{name:>44}  {statistics.median(times) * 1e3:7.1f}ms  {max(times) * 1e3:7.1f}ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
