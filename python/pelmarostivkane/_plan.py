"""The shortest feasible move, or the shortest cycle of a profile (drive-voltage plan)."""
from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Mapping, Optional, Union

from . import _core
from ._block import Block
from ._check import block_of
from ._inputs import Params, finite_number, limit_pairs, plant_values, positive_number, threads_count
from ._move import Move
from ._profile import Profile, ProfileSpec, profile as as_profile
from ._results import CheckResult, check_result


@dataclass(frozen=True, repr=False)
class PlanResult:
    """The shortest duration of the move, or of each move of a profile, that
    keeps every limit.

    feasible: whether a shortest duration was found; when none was, reason
    says why: "no duration works: ..." or, where the limits do not bound the
    move's speed, "no shortest duration: ..." (drive-voltage plan's words)
    (and the rest is None, as drive-voltage plan writes nothing then).
    check: the CheckResult of the planned move or profile on the output's
    grid; report: the dict of drive-voltage plan --report.
    For a move: duration [s], binding (the limit that binds: "voltage",
    "current", "speed" or "error") and move, the move at that duration.
    For a profile: profile, the profile with the planned durations;
    segments, the report's list of each segment's duration (and binding
    limit, for a planned move); cycle_time [s]; duration [s], the whole
    profile's.
    """

    feasible: bool
    reason: Optional[str] = None
    duration: Optional[float] = None
    binding: Optional[str] = None
    move: Optional[Move] = None
    check: Optional[CheckResult] = None
    report: Optional[dict[str, Any]] = field(default=None)
    profile: Optional[Profile] = None
    segments: Optional[list[dict[str, Any]]] = None
    cycle_time: Optional[float] = None

    def __repr__(self) -> str:
        if not self.feasible:
            return f"<PlanResult: {self.reason}>"
        if self.profile is not None:
            return f"<PlanResult: shortest cycle {self.cycle_time} s, {self.profile.repeat} cycles>"
        return f"<PlanResult: shortest duration {self.duration} s, bound by the {self.binding} limit>"


def plan(params: Union[Params, Block], start: Optional[float] = None, end: Optional[float] = None, *,
         profile: Optional[Union[Profile, ProfileSpec]] = None, limits: Mapping[str, float],
         max_error: Optional[float] = None, step: Optional[float] = None, until: Optional[float] = None,
         plant: Optional[Params] = None, threads: Optional[int] = None, signals: bool = True,
         mex: Any = None) -> PlanResult:
    """The shortest duration of the built-in move from start to end [m]
    (plan --move), or of each move of a profile with its dwells kept (plan
    --profile: a Profile, a dict or a JSON file's path), that keeps the
    drive within every limit, as drive-voltage plan finds it.

    limits: at least one of {"voltage": V, "current": A, "speed": rad/s}.
    plant: the forward model's own parameters where they differ from the
        block's (a dict or a JSON file, as --plant and --plant-set); only on
        such a plant does max_error [m] bound anything, and until [s] then
        checks the settling after the move up to that time.
    step: the output grid's time step [s] (default: the duration over
        1000). threads: the candidate durations checked at once (default:
        the cores); the answer is the same for every count.
    No feasible duration is a result (feasible False, with the reason), not
    an exception.
    """
    if profile is not None and (start is not None or end is not None):
        raise TypeError("plan: give either start and end or profile, not both")
    pairs = limit_pairs(limits, max_error)
    if not any(name != "error" for name, _ in pairs):
        raise ValueError("plan: give at least one limit on voltage, current, speed, torque, power, acceleration "
                         "or rms_current; the tracking error alone does not bound the duration")
    if profile is not None:
        shape = as_profile(profile)
        trajectory: tuple = ("profile", shape._native.text)
    else:
        if start is None or end is None:
            raise TypeError("plan: give the move's start and end [m], or profile")
        start = finite_number(start, "start")
        end = finite_number(end, "end")
        if start == end:
            raise ValueError(f"plan: start and end are both {start!r}: the move has no length to plan")
        trajectory = ("move", start, end)
    block = block_of(params, mex)
    spec = {"trajectory": trajectory, "limits": pairs,
            "step": None if step is None else positive_number(step, "step"),
            "until": None if until is None else finite_number(until, "until"),
            "plant": plant_values(block._values, plant), "threads": threads_count(threads)}
    feasible, text, arrays, answer = _core.plan(block._native, spec, bool(signals))
    if not feasible:
        return PlanResult(feasible=False, reason=text)
    report = json.loads(text)
    checked = check_result(arrays, text)
    if profile is not None:
        planned = as_profile(json.loads(answer))
        return PlanResult(feasible=True, duration=report["duration"], check=checked, report=report, profile=planned,
                          segments=report["segments"], cycle_time=report["cycle_time"])
    return PlanResult(feasible=True, duration=answer, binding=report["binding_limit"], move=Move(start, end, answer),
                      check=checked, report=report)
