"""The example checks its move and draws its picture."""
import os
import subprocess
import sys

from conftest import SOURCE


def test_the_example_draws_its_picture(tmp_path):
    picture = tmp_path / "check.png"
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / "check_move.py"), str(picture)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120, env={**os.environ, "MPLBACKEND": "Agg"})
    assert done.returncode == 0, done.stderr
    assert "every limit holds" in done.stdout
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
