"""The built-in rest-to-rest move."""
from __future__ import annotations

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from . import _core
from ._inputs import end_time, finite_number, positive_number, sample_times


class Move:
    """The rest-to-rest move from start to end [m] in duration [s]: the
    degree-11 polynomial whose first five derivatives are continuous and
    zero at both ends, at rest before and after (drive-voltage's --move)."""

    def __init__(self, start: float, end: float, duration: float) -> None:
        self._native = _core.NativeMove(finite_number(start, "start"), finite_number(end, "end"),
                                        positive_number(duration, "duration"))

    @property
    def start(self) -> float:
        """Where the move starts [m]."""
        return self._native.start

    @property
    def end(self) -> float:
        """Where the move ends [m]."""
        return self._native.end

    @property
    def duration(self) -> float:
        """How long the move takes [s]."""
        return self._native.duration

    def sample(self, t: ArrayLike) -> np.ndarray:
        """z, z1, ..., z5 at the times t [s], as an (n, 6) float64 array."""
        return self._native.sample(sample_times(t))

    def times(self, step: float, until: Optional[float] = None) -> np.ndarray:
        """drive-voltage's sample times for --step and --until: k * step up
        to until (default: the duration), and the move's end as a sample of
        its own when until reaches it and no k * step lands on it."""
        step = positive_number(step, "step")
        until = self.duration if until is None else end_time(until)
        return self._native.times(step, until)

    def __repr__(self) -> str:
        return f"move({self.start!r}, {self.end!r}, {self.duration!r})"


def move(start: float, end: float, duration: float) -> Move:
    """The built-in rest-to-rest move from start to end [m] in duration [s]."""
    return Move(start, end, duration)
