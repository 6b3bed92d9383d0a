"""The package keeps no memory from call to call, and imports from any folder."""
import os
import subprocess
import sys

import numpy as np
import pytest

import pelmarostivkane as pk


def resident_bytes():
    with open("/proc/self/statm") as stream:
        return int(stream.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_memory_stays_flat_over_many_calls(params):
    block = pk.Block(params)
    row = np.zeros((1, 6))
    rows = np.random.default_rng(3).standard_normal((2000, 6))
    bad = np.full((1, 6), np.nan)

    def calls(count):
        for k in range(count):
            block.voltage(row)
            if k % 100 == 0:
                block.voltage(rows, threads=2)
                try:
                    block.voltage(bad)
                except ValueError:
                    pass

    calls(20_000)
    before = resident_bytes()
    calls(100_000)
    assert resident_bytes() - before < 2 << 20


def test_repeated_checks_keep_no_memory(params):
    move = pk.move(0, 0.1, 1)
    t = move.times(0.01)
    for _ in range(30):
        pk.check(params, move, t)
    before = resident_bytes()
    for _ in range(300):
        pk.check(params, move, t)
    assert resident_bytes() - before < 2 << 20


def test_imports_and_finds_its_block_from_another_folder(tmp_path):
    done = subprocess.run([sys.executable, "-c", "import pelmarostivkane as pk, os; "
                           "print(os.path.exists(pk.Block.__init__.__globals__['_core'].default_mex_path()))"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"


def test_help_shows_the_calls():
    text = pk.Block.voltage.__doc__ + pk.check.__doc__ + pk.robust.__doc__
    assert "threads" in text and "report" in text and "executor" in text


def test_an_installed_tree_finds_its_block_wherever_it_is_moved(tmp_path, params_path):
    build = os.environ.get("PELMARO_BUILD_DIR")
    site = os.environ.get("PELMARO_PYTHON_INSTALL_DIR")
    if not build or not site:
        pytest.skip("not run from the build")
    installed = subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path / "prefix")],
                               capture_output=True, text=True, timeout=120)
    assert installed.returncode == 0, installed.stderr
    moved = tmp_path / "moved"
    (tmp_path / "prefix").rename(moved)
    script = ("import pelmarostivkane as pk, numpy as np, sys; "
              "block = pk.Block(sys.argv[1]); print(block.mex); print(block.voltage(np.zeros((1, 6)))[0])")
    done = subprocess.run([sys.executable, "-c", script, str(params_path)], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60, env={**os.environ, "PYTHONPATH": str(moved / site)})
    assert done.returncode == 0, done.stderr
    mex, voltage = done.stdout.split()
    assert mex == str(moved / "lib" / "pelmarostivkane" / "Pelmarostivkane.mexa64")
    assert float(voltage) == pk.Block(params_path).voltage(np.zeros((1, 6)))[0]
