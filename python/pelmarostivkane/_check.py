"""The forward-model check of the block's voltage (drive-voltage run --check)."""
from __future__ import annotations

import os
from typing import Any, Mapping, Optional, Union

from numpy.typing import ArrayLike

from . import _core
from ._block import Block
from ._inputs import Params, limit_pairs, plant_values, sample_rows, sample_times, saturation_level
from ._move import Move
from ._profile import Profile, profile
from ._results import CheckResult, check_result

HOLDS = ("linear", "zero")


def block_of(params: Union[Params, Block], mex: Any = None) -> Block:
    return params if isinstance(params, Block) and mex is None else Block(params, mex)


def continuous_trajectory(trajectory: Any) -> Union[Move, Profile, None]:
    """A move or a profile (also a profile file's path), else None (a table)."""
    if isinstance(trajectory, (Move, Profile)):
        return trajectory
    if isinstance(trajectory, (str, os.PathLike)):
        return profile(trajectory)
    return None


def check(params: Union[Params, Block], trajectory: Union[Move, Profile, str, ArrayLike],
          t: Optional[ArrayLike] = None, *,
          plant: Optional[Params] = None, limits: Optional[Mapping[str, float]] = None,
          max_error: Optional[float] = None, hold: str = "linear", signals: bool = True,
          saturate: Optional[Mapping[str, float]] = None, mex: Any = None) -> CheckResult:
    """Drive the forward model with the block's voltage and report how well
    it follows the trajectory, as drive-voltage run --check does.

    params: the block's parameters (a dict, a JSON file's path, or a Block).
    trajectory: a move (see move()) or a motion profile (see profile(); or
        the path of a profile's JSON file), sampled at t (default: a
        thousandth of its duration as it reads apart, the default step of
        robust: trajectory.times(0.00012) for 0.12 s, not 0.12 / 1000),
        or an (n, 6) array of z, z1, ..., z5 with its times t [s], strictly
        increasing. Between a table's samples V is interpolated linearly.
        A profile's t must hold every join of its pieces that lies inside
        it, as profile.times(step) does; a move's t its start and its end
        where it spans them, as move.times(step) does.
    plant: the forward model's own parameters where they differ from the
        block's (a dict of any of the twelve, or a JSON file, as --plant).
    limits: bounds on the peaks, such as {"voltage": 60, "current": 12,
        "speed": 100} [V, A, rad/s]; max_error bounds |x - z| [m]. A broken
        limit is data in the report, not an exception.
    hold: how V goes between a table's samples: "linear" (interpolated) or
        "zero" (each sample's V held until the next, as a DAC does). A
        move's V between its samples is the block's own.
    signals: whether to keep x, I, omega and error at every sample.
    saturate: {"voltage": V}, an amplifier that clips the block's V at +-V
        on its way to the plant (--saturate voltage=V): the plant is then
        integrated as the non-linear plant it is, the report has
        saturation_voltage, clipped_time [s] and peak_applied_voltage, and
        the result the applied V at every sample (applied). peak_voltage
        stays the block's demand.

    Returns a CheckResult: the arrays t, V, x, I, omega, error, and report,
    the dict of drive-voltage's --report. Raises BlockError for the block's
    errors and ValueError or TypeError for bad input.
    """
    if hold not in HOLDS:
        raise ValueError(f"hold: {hold!r} is not one of {', '.join(map(repr, HOLDS))}")
    continuous = continuous_trajectory(trajectory)
    if hold != "linear" and continuous is not None:
        raise ValueError("hold: applies to a table; between the samples of a move or a profile V is the block's own")
    pairs = limit_pairs(limits, max_error)
    level = saturation_level(saturate)
    block = block_of(params, mex)
    plant_list = plant_values(block._values, plant)
    if continuous is not None:
        times = continuous.times(_core.default_step(continuous.duration)) if t is None else sample_times(t)
        move = continuous._native if isinstance(continuous, Move) else None
        shape = continuous._native if isinstance(continuous, Profile) else None
        arrays, report = _core.check(block._native, plant_list, pairs, move, shape, times, None, bool(signals),
                                     False, level)
    else:
        if t is None:
            raise TypeError("check: a table of samples needs its times t")
        rows = sample_rows(trajectory)
        times = sample_times(t)
        arrays, report = _core.check(block._native, plant_list, pairs, None, None, times, rows, bool(signals),
                                     hold == "zero", level)
    return check_result(arrays, report)
