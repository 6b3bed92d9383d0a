"""What the user passes, checked and converted before it reaches the block:
parameters, arrays of samples, limits and thread counts. A mistake is a
TypeError (the wrong kind of thing) or a ValueError (the right kind, a wrong
value), with a message that names the argument."""
from __future__ import annotations

import math
import numbers
import os
from collections.abc import Mapping
from typing import Any, Optional, Union

import numpy as np

from . import _core

PARAMETER_NAMES = ("R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0", "xic")
# The program's own list, so that a limit it learns is one here too.
LIMIT_NAMES = tuple(_core.limit_names())

Params = Union[Mapping[str, float], str, "os.PathLike[str]"]

_FLOAT64 = np.dtype(np.float64)


def real_number(value: Any, what: str) -> float:
    """value as a float; TypeError for anything that is not a real number."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what}: expected a real number, got {type(value).__name__} {value!r}")
    return float(value)


def finite_number(value: Any, what: str) -> float:
    number = real_number(value, what)
    if not math.isfinite(number):
        raise ValueError(f"{what}: {number!r} is not finite")
    return number


def positive_number(value: Any, what: str) -> float:
    number = finite_number(value, what)
    if not number > 0.0:
        raise ValueError(f"{what}: {number!r} must be positive")
    return number


def end_time(value: Any, what: str = "until") -> float:
    """A last sample time: finite and not negative, as the program's --until."""
    number = real_number(value, what)
    if not math.isfinite(number) or number < 0.0:
        raise ValueError(f"{what}: {number!r}: the end time must be finite and not negative")
    return number


def whole_number(value: Any, what: str, lowest: int, highest: int) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what}: expected a whole number, got {type(value).__name__} {value!r}")
    number = int(value)
    if not lowest <= number <= highest:
        raise ValueError(f"{what}: {number} must be from {lowest} to {highest}")
    return number


def threads_count(threads: Optional[int]) -> int:
    """0 for None (the cores this process may run on)."""
    return 0 if threads is None else whole_number(threads, "threads", 1, 1024)


def _path(value: Any) -> Optional[str]:
    if isinstance(value, (str, os.PathLike)):
        return os.fspath(value)
    return None


def _names_text() -> str:
    return ", ".join(PARAMETER_NAMES)


def _named_values(params: Mapping[Any, Any], what: str, *, all_needed: bool) -> dict[str, float]:
    values = {}
    for name, value in params.items():
        if not isinstance(name, str):
            raise TypeError(f"{what}: parameter names are strings, got {name!r}")
        if name not in PARAMETER_NAMES:
            raise ValueError(f"{what}: unknown parameter {name!r} (the parameters are {_names_text()})")
        values[name] = real_number(value, f"{what}[{name!r}]")
    if all_needed:
        missing = [name for name in PARAMETER_NAMES if name not in values]
        if missing:
            raise ValueError(f"{what}: missing {', '.join(missing)} (the block needs all of {_names_text()})")
    return values


def parameter_values(params: Params, what: str = "params") -> list[float]:
    """The twelve values in the block's order, from a dict of all twelve
    names or the path of a JSON file (read as drive-voltage reads --params)."""
    path = _path(params)
    if path is not None:
        return _core.load_parameters(path)
    if not isinstance(params, Mapping):
        raise TypeError(f"{what}: expected a dict of the twelve parameters or the path of a JSON file, "
                        f"got {type(params).__name__}")
    values = _named_values(params, what, all_needed=True)
    return [values[name] for name in PARAMETER_NAMES]


def plant_values(block: list[float], plant: Optional[Params]) -> list[float]:
    """The forward model's parameters: the block's, except those that a dict
    or a JSON file (as drive-voltage's --plant) names."""
    if plant is None:
        return list(block)
    path = _path(plant)
    if path is not None:
        return _core.load_plant(block, path)
    if not isinstance(plant, Mapping):
        raise TypeError(f"plant: expected a dict of parameters or the path of a JSON file, got {type(plant).__name__}")
    values = _named_values(plant, "plant", all_needed=False)
    return [values.get(name, block[index]) for index, name in enumerate(PARAMETER_NAMES)]


def limit_pairs(limits: Optional[Mapping[str, float]], max_error: Optional[float]) -> list[tuple[str, float]]:
    """The limits as (name, value) pairs, in the order given, the tracking
    error's last, as drive-voltage's --limit and --max-error give them."""
    pairs = []
    if limits is not None:
        if not isinstance(limits, Mapping):
            raise TypeError(f"limits: expected a dict such as {{'voltage': 60, 'current': 12}}, "
                            f"got {type(limits).__name__}")
        for name, value in limits.items():
            if name not in LIMIT_NAMES:
                hint = "; the tracking error's is max_error" if name == "error" else ""
                raise ValueError(f"limits: unknown limit {name!r} (the limits are {', '.join(LIMIT_NAMES)}{hint})")
            pairs.append((name, positive_number(value, f"limits[{name!r}]")))
    if max_error is not None:
        pairs.append(("error", positive_number(max_error, "max_error")))
    return pairs


def float64_array(value: Any, what: str) -> np.ndarray:
    """value as a C-ordered float64 array without changing a number: real
    floats of at most 64 bits and integers are converted, everything else
    (bool, complex, objects, text, longer floats) is refused."""
    if type(value) is np.ndarray and value.dtype is _FLOAT64 and usable_as_it_is(value):
        return value
    array = np.asarray(value)
    kind = array.dtype.kind
    if kind == "f" and array.dtype.itemsize <= 8 or kind in "iu":
        # Compared as integers: as floats, 2**53 + 1 rounds to 2**53 and passed.
        if kind in "iu" and array.size and (int(array.max()) > 2 ** 53 or int(array.min()) < -2 ** 53):
            raise ValueError(f"{what}: integers beyond 2**53 have no exact float64")
        converted = np.ascontiguousarray(array, dtype=np.float64)
        # A buffer that starts off a double's alignment is copied: the block
        # reads doubles, which such a buffer does not hold in place.
        return converted if converted.flags.aligned else converted.copy()
    if kind == "f":
        raise TypeError(f"{what}: {array.dtype} would lose digits as float64; convert it yourself if that is meant")
    raise TypeError(f"{what}: expected real numbers (float64), got an array of {array.dtype}")


def usable_as_it_is(array: np.ndarray) -> bool:
    """Whether a float64 array can be handed over without a copy."""
    flags = array.flags
    return flags.c_contiguous and flags.aligned


def sample_rows(value: Any, what: str = "z") -> np.ndarray:
    """An (n, 6) float64 C-ordered array of z, z1, ..., z5."""
    rows = float64_array(value, what)
    if rows.ndim != 2 or rows.shape[1] != 6:
        hint = f" (its transpose, {what}.T, has the samples as rows)" if rows.ndim == 2 and rows.shape[0] == 6 else ""
        raise ValueError(f"{what}: expected an (n, 6) array of z, z1, ..., z5, got shape {rows.shape}{hint}")
    return rows


def sample_times(value: Any, what: str = "t") -> np.ndarray:
    times = float64_array(value, what)
    if times.ndim == 0:
        times = times.reshape(1)
    if times.ndim != 1:
        raise ValueError(f"{what}: expected a 1-D array of times, got shape {times.shape}")
    return times


def saturation_level(saturate: Optional[Mapping[str, float]]) -> Optional[float]:
    """The amplifier's level [V] from {"voltage": V} (--saturate voltage=V),
    or None for an amplifier that never clips."""
    if saturate is None:
        return None
    if not isinstance(saturate, Mapping):
        raise TypeError(f"saturate: expected a dict such as {{'voltage': 60}}, got {type(saturate).__name__}")
    if set(saturate) != {"voltage"}:
        raise ValueError(f"saturate: {', '.join(map(repr, saturate)) or 'nothing'}: the amplifier clips its "
                         "voltage alone, as {'voltage': V}")
    return positive_number(saturate["voltage"], "saturate['voltage']")
