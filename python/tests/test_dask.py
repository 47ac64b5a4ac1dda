# SPDX-License-Identifier: MIT
"""A Dask array computed on a dask.distributed LocalCluster whose workers are
separate processes gives the same bits as NumPy: the ufuncs travel to the
workers by name and run there unchanged."""
import os

import numpy as np
import pytest

import vek

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
# Debian's tornado and distributed disagree about event loops; harmless here.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_dask_array_on_worker_processes_matches_numpy(client):
    pids = set(client.run(os.getpid).values())
    assert len(pids) == 2 and os.getpid() not in pids
    rng = np.random.default_rng(5)
    x = np.exp(0.5 + 1.25 * rng.uniform(-38, 38, size=(400, 500)))
    x[::7, ::11] = -1.0  # negative x: NaN on every side
    mu = rng.normal(size=500)
    sigma = 1.25
    dx, dmu = da.from_array(x, chunks=(100, 250)), da.from_array(mu, chunks=250)
    lazy_p = vek.cdf_lognormal_P(dx, dmu, sigma)
    lazy_q = vek.cdf_ugaussian_Q(dmu)
    assert isinstance(lazy_p, da.Array) and isinstance(lazy_q, da.Array)
    p, q = client.compute([lazy_p, lazy_q], sync=True)
    want_p, want_q = vek.cdf_lognormal_P(x, mu, sigma), vek.cdf_ugaussian_Q(mu)
    np.testing.assert_array_equal(p.view(np.uint64), want_p.view(np.uint64))
    np.testing.assert_array_equal(q.view(np.uint64), want_q.view(np.uint64))
