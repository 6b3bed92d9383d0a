"""What the package's tests share: the example parameters, and drive-voltage
to compare with (the build tree's, as CTest says, or found beside it)."""
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("PELMARO_SOURCE_DIR", Path(__file__).resolve().parents[2]))


@pytest.fixture(scope="session")
def params_path() -> Path:
    return SOURCE / "examples" / "params.json"


@pytest.fixture(scope="session")
def params(params_path) -> dict:
    with open(params_path) as stream:
        return json.load(stream)


@pytest.fixture(scope="session")
def drive_voltage():
    """Runs drive-voltage with the arguments; returns its exit status. A
    status other than 0 or 3 (a broken limit) fails the test with its message."""
    program = os.environ.get("PELMARO_DRIVE_VOLTAGE", str(SOURCE / "build" / "release" / "drive-voltage"))
    if not Path(program).exists():
        pytest.skip(f"no drive-voltage at {program}")

    def run(*arguments):
        done = subprocess.run([program, *map(str, arguments)], capture_output=True, text=True, timeout=120)
        assert done.returncode in (0, 3), done.stderr
        return done.returncode

    return run


def read_report(path: Path) -> dict:
    with open(path) as stream:
        return json.load(stream)
