"""The robustness study (drive-voltage robust), on threads or on any
concurrent.futures.Executor."""
from __future__ import annotations

import json
import os
from concurrent.futures import Executor
from dataclasses import dataclass, field
from typing import Any, Mapping, Optional, Union

import numpy as np

from numpy.typing import ArrayLike

from . import _core
from ._block import Block
from ._check import block_of
from ._inputs import (PARAMETER_NAMES, Params, end_time, finite_number, limit_pairs, positive_number, real_number,
                      sample_rows, sample_times, saturation_level, threads_count, whole_number)
from ._profile import Profile, ProfileSpec, profile as as_profile

# Samples a task of an executor runs. The result does not depend on it.
RANGE_SAMPLES = 32
MOST_SAMPLES = 10_000_000


@dataclass(frozen=True, repr=False)
class RobustResult:
    """The study's samples and drive-voltage robust's report.

    report: the dict of drive-voltage robust --report.
    vary: the varied parameters' names, in the order given; drawn: their
    values for each sample, (samples, len(vary)).
    max_tracking_error [m], peak_voltage [V], peak_current [A],
    peak_speed [rad/s]: each sample's figures, (samples,); ok: whether the
    sample keeps every limit.
    envelope_t [s], envelope_lowest, envelope_highest [m]: the band that
    x - z sweeps over the samples at each sample time; envelopes: the band
    of every signal by its name ("voltage" [V], "current" [A], "speed"
    [rad/s], "error" [m]), each a pair (lowest, highest).
    figures: every figure of each sample by the report's key (those above,
    and peak_torque, peak_power, peak_acceleration, rms_current, energy,
    copper_loss), each (samples,).
    clipped_time [s]: with saturate, how long the amplifier clipped in each
    sample, (samples,).
    """

    report: dict[str, Any]
    vary: tuple[str, ...]
    drawn: np.ndarray
    max_tracking_error: np.ndarray
    peak_voltage: np.ndarray
    peak_current: np.ndarray
    peak_speed: np.ndarray
    ok: np.ndarray
    envelope_t: np.ndarray
    envelope_lowest: np.ndarray
    envelope_highest: np.ndarray
    envelopes: dict[str, tuple[np.ndarray, np.ndarray]]
    clipped_time: Optional[np.ndarray] = None
    figures: dict[str, np.ndarray] = field(default_factory=dict)

    def __repr__(self) -> str:
        r = self.report
        return (f"<RobustResult: {r['samples']} samples, seed {r['seed']}, {r['samples_failing']} failing, "
                f"max |x - z| {r['max_tracking_error']} m>")


def _result(vary: tuple[str, ...], outcome: tuple) -> RobustResult:
    report, drawn, figures, ok, t, envelopes, clipped, keys = outcome
    lowest, highest = envelopes["error"]
    # The figures' columns are in the signals' order: voltage, current, speed, error.
    return RobustResult(report=json.loads(report), vary=vary, drawn=drawn, peak_voltage=figures[:, 0].copy(),
                        peak_current=figures[:, 1].copy(), peak_speed=figures[:, 2].copy(),
                        max_tracking_error=figures[:, 3].copy(), ok=ok, envelope_t=t, envelope_lowest=lowest,
                        envelope_highest=highest, envelopes=envelopes, clipped_time=clipped,
                        figures={key: figures[:, k].copy() for k, key in enumerate(keys)})


def run_range(spec: dict, first: int, count: int) -> tuple[int, bytes]:
    """One range of a study, where an executor runs it (another process or
    machine, with the package installed there)."""
    return first, _core.robust_range(spec, first, count)


def _variations(vary: Mapping[str, Union[float, str]]) -> list[tuple[str, str]]:
    if not isinstance(vary, Mapping) or not vary:
        raise ValueError("vary: give at least one parameter with its percentage, such as {'m': 5}")
    variations = []
    for name, spread in vary.items():
        if name not in PARAMETER_NAMES[:-1]:
            raise ValueError(f"vary: {name!r} is not a parameter of the plant ({', '.join(PARAMETER_NAMES[:-1])})")
        if isinstance(spread, str):
            variations.append((name, spread))
            continue
        percent = real_number(spread, f"vary[{name!r}]")
        if not 0.0 <= percent < 100.0:
            raise ValueError(f"vary[{name!r}]: the percentage {percent!r} must be at least 0 and below 100")
        # repr reads back to the same double, so the study sees this percentage.
        variations.append((name, f"{percent!r}%"))
    return variations


def _trajectory(start: Any, end: Any, duration: Any, profile: Any, input: Any, t: Any) -> tuple:
    """The study's trajectory as the request names it: exactly one of the
    move, the profile and the table."""
    given = [name for name, value in (("start", start), ("profile", profile), ("input", input)) if value is not None]
    if len(given) != 1:
        raise TypeError("robust: give one trajectory: start, end and duration (a move), profile, or input "
                        f"(a table){'; got ' + ' and '.join(given) if given else ''}")
    if t is not None and input is None:
        raise TypeError("robust: t goes with a table (input); a move or a profile has step and until")
    if start is None and (end is not None or duration is not None):
        raise TypeError("robust: end and duration go with start (a move); a profile or a table has its own")
    if profile is not None:
        return ("profile", as_profile(profile)._native.text)
    if input is not None:
        if isinstance(input, (str, os.PathLike)):
            if t is not None:
                raise TypeError("robust: a CSV file has its own times; t goes with an array")
            # Read once here, as robust --input reads it; the rows travel to
            # an executor's workers with the request.
            times, rows = _core.read_table(os.fspath(input))
        else:
            if t is None:
                raise TypeError("robust: a table of samples needs its times t")
            rows, times = sample_rows(input, "input"), sample_times(t)
        return ("table", times, rows)
    if end is None or duration is None:
        raise TypeError("robust: a move needs start, end and duration")
    return ("move", finite_number(start, "start"), finite_number(end, "end"), positive_number(duration, "duration"))


def robust(params: Union[Params, Block], start: Optional[float] = None, end: Optional[float] = None,
           duration: Optional[float] = None, *, vary: Mapping[str, Union[float, str]], samples: int, seed: int,
           profile: Optional[Union[Profile, ProfileSpec]] = None, input: Optional[Union[ArrayLike, str]] = None,
           t: Optional[ArrayLike] = None, step: Optional[float] = None, until: Optional[float] = None,
           limits: Optional[Mapping[str, float]] = None, max_error: Optional[float] = None,
           saturate: Optional[Mapping[str, float]] = None, threads: Optional[int] = None,
           executor: Optional[Executor] = None, mex: Any = None) -> RobustResult:
    """A Monte Carlo study of plants around the block's parameters, each
    driven by the block's voltage for the trajectory, as drive-voltage
    robust runs it.

    The trajectory is one of: the move from start to end [m] in duration
    [s] (robust --move); profile, a Profile, a dict or a profile file's path
    (--profile); input, an (n, 6) array of z, z1, ..., z5 with its times t,
    or the path of a CSV file read as --input reads it (V linear between
    the table's samples).
    vary: each varied parameter with its spread: a number is a percentage,
        such as {"m": 10, "cbreak": 5} for m within +-10 % and cbreak within
        +-5 % (uniform, below 100); a string is drive-voltage's --vary
        spread: "10%", "±0.002" (uniform, absolute, for a parameter such as
        x0 whose value is 0), "normal:2%" or "normal:0.001" (a standard
        deviation, truncated at 4 of them). Any of the eleven physical
        parameters.
    samples, seed: how many plants, and the seed of their draws: the same
        seed gives the same plants whatever runs them.
    step, until: the check's grid of a move or a profile (default: the
        duration over 1000, up to the duration). limits, max_error: as for
        check().
    saturate: {"voltage": V}: every plant behind an amplifier that clips
        at +-V (--saturate voltage=V); the report then has the clipped
        time's distribution, the result each sample's clipped_time.
    threads: the threads of the study in this process (default: the cores).
    executor: any concurrent.futures.Executor (a ProcessPoolExecutor, a Dask
        client's get_executor(), ...): the samples are cut into fixed ranges,
        mapped over it, and joined here. The result is the same as on
        threads, to the bit. With an executor, threads is not used.
    """
    trajectory = _trajectory(start, end, duration, profile, input, t)
    if trajectory[0] == "table" and (step is not None or until is not None):
        raise TypeError(f"robust: {'step' if step is not None else 'until'} applies to a move or a profile; "
                        "a table has its own times")
    variations = _variations(vary)
    samples = whole_number(samples, "samples", 1, MOST_SAMPLES)
    seed = whole_number(seed, "seed", 0, 2 ** 64 - 1)
    pairs = limit_pairs(limits, max_error)
    level = saturation_level(saturate)
    count = threads_count(threads)
    block = block_of(params, mex)
    names = tuple(name for name, _ in variations)

    spec = {"mex": None if mex is None and not isinstance(params, Block) else block.mex,
            "block": list(block._values), "trajectory": trajectory,
            "step": None if step is None else positive_number(step, "step"),
            "until": None if until is None else end_time(until),
            "vary": variations, "limits": pairs, "samples": samples, "seed": seed, "saturation": level}
    if executor is None:
        return _result(names, _core.robust(spec, count))
    firsts = list(range(0, samples, RANGE_SAMPLES))
    counts = [min(RANGE_SAMPLES, samples - first) for first in firsts]
    parts = list(executor.map(run_range, [spec] * len(firsts), firsts, counts))
    return _result(names, _core.robust_join(spec, parts))
