"""The drive block's voltage and the drive's figures, from Python.

The package drives the block's MEX file through the same platform host as
the command-line program drive-voltage, and calls the same libraries for the
forward-model check, the shortest feasible move and the robustness study, so
its numbers are drive-voltage's to the bit.

    >>> import pelmarostivkane as pk
    >>> params = {"R": 2.4, "L": 0.0042, "K": 0.25, "J": 2.5e-5, "dvrot": 1e-4, "m": 3.3,
    ...           "dvtrans": 12.0, "cgear": 40.0, "i": 62.8, "cbreak": 8.0, "x0": 0.0, "xic": 0.0}
    >>> block = pk.Block(params)
    >>> move = pk.move(0.0, 0.1, 1.0)
    >>> V = block.voltage(move.sample(move.times(1e-3)))
    >>> result = pk.check(params, move, move.times(1e-3), limits={"current": 12})
    >>> result.report["ok"], result.report["peak_current"]

Errors of the block come as BlockError; bad input as ValueError or TypeError.
"""
from ._core import BlockError
from ._block import Block
from ._move import Move, move
from ._profile import Profile, profile
from ._check import CheckResult, check
from ._plan import PlanResult, plan
from ._robust import RobustResult, robust

BlockError.__doc__ = ("An error of the block: a parameter that fails the block's check, an error the block "
                      "raises while it runs, or a MEX file that cannot be loaded. The text is the block's own.")
BlockError.__module__ = __name__

__all__ = ["Block", "BlockError", "Move", "move", "Profile", "profile", "CheckResult", "check", "PlanResult", "plan", "RobustResult",
           "robust"]
