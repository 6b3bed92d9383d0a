"""Motion profiles: a machine's cycle of rest-to-rest moves and dwells
(drive-voltage's --profile)."""
from __future__ import annotations

import json
import numbers
import os
from collections.abc import Mapping
from typing import Any, Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core
from ._inputs import end_time, positive_number, sample_times

ProfileSpec = Union[Mapping[str, Any], str, "os.PathLike[str]"]


def _json_number(value: Any) -> Any:
    """NumPy's numbers as JSON's; anything else is not a profile's."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, numbers.Real):
        return float(value)
    raise TypeError(f"profile: {type(value).__name__} {value!r} is not a number of a profile")


class Profile:
    """A motion profile: from "start" [m], each segment a move {"to": X,
    "duration": T} (the built-in degree-11 rest-to-rest move to X [m] in
    T [s]) or a dwell {"dwell": T}, the whole cycle run "repeat" times
    (default 1). Every join is at rest to the fifth derivative. Read exactly
    as drive-voltage reads --profile FILE.json; see profile()."""

    def __init__(self, native: Any) -> None:
        self._native = native

    @property
    def start(self) -> float:
        """Where the profile starts [m]."""
        return self._native.start

    @property
    def duration(self) -> float:
        """The time the last piece ends [s], over every repeat."""
        return self._native.duration

    @property
    def repeat(self) -> int:
        """How many times the cycle runs."""
        return self._native.repeat

    @property
    def spec(self) -> dict[str, Any]:
        """The profile as a profile file holds it: start, segments, repeat."""
        return json.loads(self._native.text)

    def sample(self, t: ArrayLike) -> np.ndarray:
        """z, z1, ..., z5 at the times t [s], as an (n, 6) float64 array."""
        return self._native.sample(sample_times(t))

    def times(self, step: float, until: Optional[float] = None) -> np.ndarray:
        """drive-voltage's sample times for --step and --until: k * step up
        to until (default: the duration), with every join of two pieces and
        the profile's end a sample of its own, so that between two samples
        the profile is one polynomial."""
        step = positive_number(step, "step")
        until = self.duration if until is None else end_time(until)
        return self._native.times(step, until)

    def __reduce__(self) -> tuple:
        return profile, (self.spec,)

    def __repr__(self) -> str:
        return f"profile({self.spec!r})"


def profile(spec: ProfileSpec) -> Profile:
    """A motion profile from a dict such as
    {"start": 0, "segments": [{"to": 0.1, "duration": 1.2}, {"dwell": 0.3}], "repeat": 3}
    or from the path of a JSON file of the same (drive-voltage's --profile).

    A bad profile is a ValueError that names the file (or "profile") and the
    segment's index, as drive-voltage's message does."""
    if isinstance(spec, Profile):
        return spec
    if isinstance(spec, (str, os.PathLike)):
        return Profile(_core.NativeProfile.read(os.fspath(spec)))
    if not isinstance(spec, Mapping):
        raise TypeError(f"profile: expected a dict of start, segments and repeat or the path of a JSON file, "
                        f"got {type(spec).__name__}")
    try:
        text = json.dumps(dict(spec), default=_json_number, allow_nan=False)
    except ValueError:
        raise ValueError("profile: every number of a profile must be finite") from None
    return Profile(_core.NativeProfile(text, "profile"))
