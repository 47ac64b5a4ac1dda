# SPDX-License-Identifier: MIT
"""The ufuncs release the GIL and hold no state: threads that call them at the
same time, each on its own inputs, get the same bits as one thread alone."""
import threading
import time

import numpy as np

import vek

N_THREADS, N = 8, 1 << 17


def test_concurrent_calls_give_the_single_thread_bits():
    rng = np.random.default_rng(11)
    inputs = [np.exp(0.5 + 1.25 * rng.uniform(-38, 38, size=N)) for _ in range(N_THREADS)]
    want = [(vek.cdf_lognormal_P(x, 0.5, 1.25), vek.cdf_ugaussian_Q(np.log(x)))
            for x in inputs]
    results = [None] * N_THREADS
    start = threading.Barrier(N_THREADS)

    def work(i):
        start.wait()
        x = inputs[i]
        for _ in range(5):
            got = (vek.cdf_lognormal_P(x, 0.5, 1.25), vek.cdf_ugaussian_Q(np.log(x)))
            if results[i] is None:
                results[i] = got
            elif not all(np.array_equal(a.view(np.uint64), b.view(np.uint64))
                         for a, b in zip(got, results[i])):
                results[i] = "differs between rounds"

    threads = [threading.Thread(target=work, args=(i,)) for i in range(N_THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, (p, q) in zip(results, want):
        assert got != "differs between rounds"
        assert np.array_equal(got[0].view(np.uint64), p.view(np.uint64))
        assert np.array_equal(got[1].view(np.uint64), q.view(np.uint64))


def test_the_gil_is_released_in_the_inner_loop():
    """While one thread is inside a long ufunc call, another thread keeps
    running Python code. The other thread stamps the clock as it runs; with
    the GIL held through the loop, no stamp could fall in the middle half of
    the call (the clock orders events here, nothing is timed against a bound)."""
    x = np.full(1 << 24, 3.0)
    running, done = threading.Event(), threading.Event()
    stamps = []

    def counter():
        running.set()
        while not done.is_set():
            stamps.append(time.perf_counter())

    t = threading.Thread(target=counter)
    t.start()
    running.wait()
    t0 = time.perf_counter()
    vek.cdf_lognormal_P(x, 0.0, 1.0, out=x)
    t1 = time.perf_counter()
    done.set()
    t.join()
    assert x[0] == vek.cdf_lognormal_P(3.0, 0.0, 1.0)
    quarter = (t1 - t0) / 4
    assert sum(t0 + quarter < s < t1 - quarter for s in stamps) > 10
