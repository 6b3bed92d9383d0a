"""Block.voltage gives drive-voltage's V to the bit, on any thread count."""
import numpy as np
import pytest

import pelmarostivkane as pk


def read_csv_column(path, name):
    with open(path) as stream:
        header = stream.readline().strip().split(",")
        column = header.index(name)
        return np.array([float(line.split(",")[column]) for line in stream])


@pytest.fixture(scope="module")
def random_rows(tmp_path_factory):
    """Rows over many magnitudes, every one written so that it reads back to its bits."""
    rng = np.random.default_rng(20261222)
    count = 40_000
    z = rng.standard_normal((count, 6)) * 10.0 ** rng.integers(-6, 4, size=(count, 6))
    t = np.arange(count) * 1e-3
    path = tmp_path_factory.mktemp("rows") / "rows.csv"
    with open(path, "w") as stream:
        stream.write("t,z,z1,z2,z3,z4,z5\n")
        for time, row in zip(t, z):
            stream.write(",".join(repr(float(v)) for v in (time, *row)) + "\n")
    return path, z


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_random_rows_give_the_programs_bits(params, params_path, drive_voltage, random_rows, tmp_path, threads):
    path, z = random_rows
    out = tmp_path / "out.csv"
    drive_voltage("run", "--params", params_path, "--input", path, "-o", out, "--threads", threads)
    expected = read_csv_column(out, "V")
    block = pk.Block(params)
    rows = block.voltage(z, threads=threads)
    columns = block.voltage(*(np.ascontiguousarray(z[:, k]) for k in range(6)), threads=threads)
    assert rows.view(np.uint64).tolist() == expected.view(np.uint64).tolist()
    assert columns.view(np.uint64).tolist() == expected.view(np.uint64).tolist()


def test_converted_arrays_are_read_as_their_values(params):
    """Fortran-ordered, strided, float32, unaligned, big-endian and integer arrays mean what they hold."""
    block = pk.Block(params)
    z = np.random.default_rng(7).standard_normal((300, 6)).astype(np.float32).astype(np.float64)
    expected = block.voltage(np.ascontiguousarray(z))
    wide = np.zeros((300, 12))
    wide[:, ::2] = z
    unaligned = np.frombuffer(b"\0" + z.tobytes(), dtype=np.float64, offset=1).reshape(300, 6)
    assert not unaligned.flags.aligned
    for variant in (np.asfortranarray(z), wide[:, ::2], z.astype(np.float32), z.tolist(), unaligned,
                    z.astype(">f8")):
        assert block.voltage(variant).tolist() == expected.tolist()
    whole = np.arange(60).reshape(10, 6)
    assert block.voltage(whole).tolist() == block.voltage(whole.astype(np.float64)).tolist()


def test_the_move_gives_the_programs_samples_and_bits(params, params_path, drive_voltage, tmp_path):
    out = tmp_path / "move.csv"
    drive_voltage("run", "--params", params_path, "--move", 0, 0.1, 1, "--step", 0.003, "--until", 1.2, "-o", out)
    move = pk.move(0, 0.1, 1)
    t = move.times(0.003, until=1.2)
    assert t.tolist() == read_csv_column(out, "t").tolist()
    assert move.sample(t)[:, 2].tolist() == read_csv_column(out, "z2").tolist()
    assert pk.Block(params).voltage(move.sample(t)).tolist() == read_csv_column(out, "V").tolist()
