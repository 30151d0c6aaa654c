"""Timing and reporting pieces shared by the benchmark runners."""
import os
import statistics
import sys
import time


def median_time(fn, repeats, setup=None, warm=False):
    """Median wall time of `repeats` calls of fn, or of fn(setup()) with setup untimed when
    given; one untimed call first when `warm`."""
    if warm:
        fn(setup()) if setup else fn()
    times = []
    for _ in range(repeats):
        arg = setup() if setup else None
        t0 = time.perf_counter()
        fn(arg) if setup else fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def load_text():
    """The three load averages, for a table's heading or closing line."""
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def finish(failed):
    """Ends a runner: the load at the end, and exit status 2 when rows failed their check."""
    print(f"# load average at the end {load_text()}")
    if failed:
        print(f"# {failed} row(s) FAILED their check and were not timed", file=sys.stderr)
        return 2
    return 0
