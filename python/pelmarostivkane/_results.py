"""What a check gives back: the samples' arrays and drive-voltage's report."""
from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np


@dataclass(frozen=True, repr=False)
class CheckResult:
    """The forward model driven by the block's voltage, at every sample.

    t [s], V [V] (the block's), and with signals the model's x [m] (mass
    position), I [A] (motor current), omega [rad/s] (motor speed) and
    error [m] (x - z); each an (n,) float64 array (None without signals);
    applied [V], the clipping amplifier's V, with signals and saturate.
    report is the dict that drive-voltage's --report writes for the same
    run: the same keys and the same numbers (a non-finite number is None).
    """

    t: np.ndarray
    V: np.ndarray
    x: Optional[np.ndarray]
    I: Optional[np.ndarray]
    omega: Optional[np.ndarray]
    error: Optional[np.ndarray]
    report: dict[str, Any] = field(default_factory=dict)
    applied: Optional[np.ndarray] = None

    @property
    def ok(self) -> bool:
        """Whether every limit holds."""
        return bool(self.report["ok"])

    def __repr__(self) -> str:
        r = self.report
        return (f"<CheckResult: {len(self.t)} samples, max |x - z| {r['max_tracking_error']} m, "
                f"peak |V| {r['peak_voltage']} V, |I| {r['peak_current']} A, |omega| {r['peak_speed']} rad/s, "
                f"ok {r['ok']}>")


def check_result(arrays: dict[str, np.ndarray], report_text: str) -> CheckResult:
    return CheckResult(t=arrays["t"], V=arrays["V"], x=arrays.get("x"), I=arrays.get("I"),
                       omega=arrays.get("omega"), error=arrays.get("error"), report=json.loads(report_text),
                       applied=arrays.get("applied"))
