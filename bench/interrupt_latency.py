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
    "from_qasm2, 2^59 inlined calls": "text = 'qreg q[1];\\ngate g0 a { }\\n' + ''.join(\n"
                                      "    f'gate g{i} a {{ g{i - 1} a; g{i - 1} a; }}\\n' for i in range(1, 60))"
                                      " + 'g59 q[0];'\n"
                                      "call = lambda: QuantumDAG.from_qasm2(text)",
}


def latency(setup):
    code = ("import sys, time\nfrom _kq_core import QuantumDAG\n" + setup + "\nprint('ready', flush=True)\n"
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
        print(f"{name:>40}  {statistics.median(times) * 1e3:7.1f}ms  {max(times) * 1e3:7.1f}ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
