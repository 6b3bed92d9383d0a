"""The block itself: its MEX file, loaded and driven as drive-voltage drives it."""
from __future__ import annotations

import os
from typing import Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core
from ._inputs import _FLOAT64, Params, usable_as_it_is, float64_array, parameter_values, sample_rows, threads_count


class Block:
    """The block with its twelve dialog parameters.

    Block(params, mex=None)

    params: a dict of the twelve parameters R, L, K, J, dvrot, m, dvtrans,
        cgear, i, cbreak, x0 and xic, or the path of a JSON file of them (as
        drive-voltage's --params).
    mex: the block's MEX file; by default the one installed with the
        package, found as drive-voltage finds its own.

    The parameters go through the block's own check: one that fails it is a
    BlockError with the block's message. Each thread of a call has a block
    instance of its own (its own record in its own host session), kept for
    the next call.
    """

    def __init__(self, params: Params, mex: Optional[Union[str, "os.PathLike[str]"]] = None) -> None:
        self._values = parameter_values(params)
        path = _core.default_mex_path() if mex is None else os.fspath(mex)
        self._native = _core.NativeBlock(path, self._values)

    @property
    def mex(self) -> str:
        """The path of the MEX file the block was loaded from."""
        return self._native.mex_path

    @property
    def params(self) -> dict[str, float]:
        """The twelve parameters by name."""
        from ._inputs import PARAMETER_NAMES
        return dict(zip(PARAMETER_NAMES, self._values))

    def voltage(self, *z: ArrayLike, threads: Optional[int] = None) -> np.ndarray:
        """The drive voltage V [V] for each sample, as an (n,) float64 array.

        block.voltage(z) with z an (n, 6) array of z, z1, ..., z5 (position
        [m] and its first five derivatives [m/s^k]), or
        block.voltage(z, z1, z2, z3, z4, z5) with six 1-D arrays of length n.

        threads: how many threads share the rows (default: the cores this
        process may run on; a short call uses fewer). V is the same to the
        bit for every thread count, and the same as drive-voltage's. The call
        releases the GIL while the block works.

        Float arrays of at most 64 bits and integer arrays are converted to
        float64 (a copy also for a non-contiguous array); anything else is a
        TypeError. A non-finite input or V is a ValueError naming the row; an
        error of the block is a BlockError.
        """
        count = 0 if threads is None else threads_count(threads)
        if len(z) == 1:
            rows = z[0]
            # The usual call, checked in the fewest steps: a one-row call is
            # mostly its way in and out.
            if not (type(rows) is np.ndarray and rows.dtype is _FLOAT64 and rows.ndim == 2
                    and rows.shape[1] == 6 and usable_as_it_is(rows)):
                rows = sample_rows(rows)
            return self._native.voltage_rows(rows, count)
        if len(z) == 6:
            columns = [float64_array(column, f"z{k if k else ''}") for k, column in enumerate(z)]
            for k, column in enumerate(columns):
                if column.ndim != 1:
                    raise ValueError(f"z{k if k else ''}: expected a 1-D array, got shape {column.shape}")
            if len({column.shape[0] for column in columns}) != 1:
                raise ValueError(f"z ... z5: the six arrays differ in length: {[c.shape[0] for c in columns]}")
            return self._native.voltage_columns(columns, count)
        hint = " (threads is a keyword: threads=...)" if len(z) == 2 and isinstance(z[1], int) else ""
        raise TypeError(f"voltage: expected one (n, 6) array or six 1-D arrays, got {len(z)} arguments{hint}")

    def sizes(self) -> dict[str, float]:
        """The 40 slots of the block's sizes vector by name, from the sizes
        call at the command line with the block's parameters (as
        drive-voltage sizes --params). Slots that hold nothing are named
        unused[k], k their index."""
        values = self._native.sizes()
        names = _core.sizes_slot_names()
        return {(name if name != "unused" else f"unused[{index}]"): value
                for index, (name, value) in enumerate(zip(names, values))}

    def __repr__(self) -> str:
        return f"Block({self.params!r}, mex={self.mex!r})"
