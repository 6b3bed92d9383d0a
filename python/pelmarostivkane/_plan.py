"""The shortest feasible move (drive-voltage plan)."""
from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Mapping, Optional, Union

from . import _core
from ._block import Block
from ._check import block_of
from ._inputs import Params, finite_number, limit_pairs, positive_number
from ._move import Move
from ._results import CheckResult, check_result


@dataclass(frozen=True, repr=False)
class PlanResult:
    """The shortest duration of the move that keeps every limit.

    feasible: whether some duration works; when none does, reason says why
    (and duration, binding, move, check and report are None, as
    drive-voltage plan writes nothing then).
    duration [s]; binding: the limit that binds ("voltage", "current" or
    "speed"); move: the move at that duration; check: its CheckResult on the
    output's grid; report: the dict of drive-voltage plan --report.
    """

    feasible: bool
    reason: Optional[str] = None
    duration: Optional[float] = None
    binding: Optional[str] = None
    move: Optional[Move] = None
    check: Optional[CheckResult] = None
    report: Optional[dict[str, Any]] = field(default=None)

    def __repr__(self) -> str:
        if not self.feasible:
            return f"<PlanResult: no duration works: {self.reason}>"
        return f"<PlanResult: shortest duration {self.duration} s, bound by the {self.binding} limit>"


def plan(params: Union[Params, Block], start: float, end: float, *, limits: Mapping[str, float],
         max_error: Optional[float] = None, step: Optional[float] = None, signals: bool = True,
         mex: Any = None) -> PlanResult:
    """The shortest duration of the built-in move from start to end [m] that
    keeps the drive within every limit, as drive-voltage plan finds it.

    limits: at least one of {"voltage": V, "current": A, "speed": rad/s}.
    max_error is refused, as drive-voltage plan refuses --max-error: the
    plan's moves are checked on the block's own plant, where the tracking
    error is only the solver's noise. step: the output grid's time step [s] (default: the duration
    over 1000). No feasible duration is a result (feasible False, with the
    reason), not an exception.
    """
    start = finite_number(start, "start")
    end = finite_number(end, "end")
    if start == end:
        raise ValueError(f"plan: start and end are both {start!r}: the move has no length to plan")
    if max_error is not None:
        raise ValueError(f"max_error {max_error!r} bounds nothing here: on the block's own plant the tracking error "
                         "is only the solver's noise")
    pairs = limit_pairs(limits, None)
    if not any(name != "error" for name, _ in pairs):
        raise ValueError("plan: give at least one limit on voltage, current or speed; the tracking error alone "
                         "does not bound the duration")
    step = None if step is None else positive_number(step, "step")
    block = block_of(params, mex)
    feasible, text, arrays, duration = _core.plan(block._native, start, end, pairs, step, bool(signals))
    if not feasible:
        return PlanResult(feasible=False, reason=text)
    report = json.loads(text)
    return PlanResult(feasible=True, duration=duration, binding=report["binding_limit"],
                      move=Move(start, end, duration), check=check_result(arrays, text), report=report)
