"""The worker pool in processes made by fork after the parent has run in parallel."""
from helpers import run_fresh


def test_forked_children_simulate_after_a_parallel_run_in_the_parent():
    # Threads do not survive fork: a child that waited for the parent's workers would hang
    # (the alarm and the pool's timeout turn a hang into a failure).
    run_fresh("""
        import multiprocessing, os, signal
        os.environ["OMP_NUM_THREADS"] = "4"
        import numpy as np
        import _kq_core

        def final_state(n):
            dag = _kq_core.QuantumDAG(n, 0)
            for layer in range(3):
                for q in range(n):
                    dag.add_gate("RY", [q], [0.1 * q + layer])
                for q in range(layer % 2, n - 1, 2):
                    dag.add_gate("CNOT", [q, q + 1], [])
            return dag.simulate()

        want = final_state(18)
        pid = os.fork()
        if pid == 0:
            signal.alarm(60)
            os._exit(0 if np.array_equal(final_state(18), want) else 3)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, status

        with multiprocessing.get_context("fork").Pool(2) as workers:
            got = workers.map_async(final_state, [16, 18, 17]).get(timeout=60)
        assert np.array_equal(got[1], want)
        assert [len(v) for v in got] == [2**16, 2**18, 2**17]
    """)
