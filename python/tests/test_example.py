"""The examples check, plan and study their trajectories and draw their pictures."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE


@pytest.mark.parametrize("script, words", [("check_move.py", "every limit holds"),
                                           ("cycle_study.py", "0 plants break a limit")])
def test_the_example_draws_its_picture(tmp_path, script, words):
    picture = tmp_path / "picture.png"
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / script), str(picture)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=300, env={**os.environ, "MPLBACKEND": "Agg"})
    assert done.returncode == 0, done.stderr
    assert words in done.stdout
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
