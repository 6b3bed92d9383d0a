"""robust gives the same result on threads, on a process pool and on a Dask cluster."""
import multiprocessing
from concurrent.futures import Executor, Future, ProcessPoolExecutor

import numpy as np
import pytest

import pelmarostivkane as pk

KEYWORDS = dict(vary={"m": 10, "cbreak": 5, "dvtrans": 20}, samples=70, seed=11, step=0.01, until=1.5,
                limits={"current": 30, "speed": 3.9}, max_error=0.004)


def same(a, b):
    assert a.report == b.report
    for name in ("drawn", "max_tracking_error", "peak_voltage", "peak_current", "peak_speed", "ok",
                 "envelope_t", "envelope_lowest", "envelope_highest"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    for name, (lowest, highest) in a.envelopes.items():
        assert np.array_equal(lowest, b.envelopes[name][0]) and np.array_equal(highest, b.envelopes[name][1]), name


@pytest.fixture(scope="module")
def on_one_thread(params):
    return pk.robust(params, 0, 0.1, 1.2, threads=1, **KEYWORDS)


def test_threads_give_one_result(params, on_one_thread):
    same(pk.robust(params, 0, 0.1, 1.2, threads=5, **KEYWORDS), on_one_thread)


def test_a_process_pool_gives_the_threads_result(params, on_one_thread):
    with ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn")) as pool:
        same(pk.robust(params, 0, 0.1, 1.2, executor=pool, **KEYWORDS), on_one_thread)


def test_a_dask_cluster_gives_the_threads_result(params, on_one_thread, tmp_path):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=40, local_directory=str(tmp_path)) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        same(pk.robust(params, 0, 0.1, 1.2, executor=client.get_executor(), **KEYWORDS), on_one_thread)


def strided(values):
    wider = np.zeros((*values.shape[:-1], 2 * values.shape[-1]))
    wider[..., ::2] = values
    return wider[..., ::2]


class CarryingExecutor(Executor):
    """Runs each range at once, on the request as a carrier hands it over
    that does not keep the table's arrays as they were: the request is plain
    values, and lists or arrays of another layout are such values too."""

    def __init__(self, carry):
        self.carry = carry

    def submit(self, fn, spec, first, count):
        kind, times, rows = spec["trajectory"]
        done = Future()
        done.set_result(fn({**spec, "trajectory": (kind, self.carry(times), self.carry(rows))}, first, count))
        return done


@pytest.mark.parametrize("carry", [lambda a: a.tolist(), np.asfortranarray, strided],
                         ids=["lists", "Fortran order", "a strided view"])
def test_a_table_that_reaches_the_workers_in_another_form_is_the_same_study(params, carry):
    t = np.arange(0, 1.5001, 0.01)
    z = pk.move(0, 0.1, 1.2).sample(t)
    keywords = dict(input=z, t=t, vary={"m": 10, "K": 2}, samples=70, seed=3, limits={"current": 30})
    same(pk.robust(params, executor=CarryingExecutor(carry), **keywords), pk.robust(params, threads=1, **keywords))
