#!/usr/bin/python3
"""Check a rest-to-rest move with the forward model and plot what the drive
does: the block's voltage V, the tracking error x - z, the motor current I
and the motor speed omega, against the limits.

    examples/check_move.py [PICTURE.png]

(default: check_move.png in the current folder)
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import pelmarostivkane as pk

PARAMS = Path(__file__).resolve().parent / "params.json"
LIMITS = {"voltage": 260.0, "current": 50.0, "speed": 8.0}


def main() -> None:
    picture = sys.argv[1] if len(sys.argv) > 1 else "check_move.png"
    move = pk.move(0.0, 0.1, 1.0)
    result = pk.check(PARAMS, move, move.times(1e-3, until=1.5), limits=LIMITS, max_error=1e-9)
    report = result.report

    panels = [
        (result.V, "V [V]", "voltage", "drive voltage V"),
        (result.error * 1e9, "x − z [nm]", "error", "tracking error x − z"),
        (result.I, "I [A]", "current", "motor current I"),
        (result.omega, "ω [rad/s]", "speed", "motor speed ω"),
    ]
    figure, axes = plt.subplots(len(panels), 1, sharex=True, figsize=(8, 9), constrained_layout=True)
    limits = {limit["name"]: limit for limit in report["limits"]}
    for axis, (values, label, name, title) in zip(axes, panels):
        axis.plot(result.t, values, label=title)
        limit = limits.get(name)
        if limit is not None:
            bound = limit["limit"] * (1e9 if name == "error" else 1.0)
            for sign in (1, -1):
                axis.axhline(sign * bound, color="tab:red", linestyle="--", linewidth=1,
                             label=f"limit ±{limit['limit']:g} {limit['unit']}" if sign > 0 else None)
        axis.set_ylabel(label)
        axis.grid(True, alpha=0.3)
        axis.legend(loc="upper right", fontsize="small")
    axes[-1].set_xlabel("t [s]")
    verdict = "every limit holds" if report["ok"] else "a limit is broken"
    figure.suptitle(f"0.1 m in 1 s: peak |I| {report['peak_current']:.4g} A, "
                    f"max |x − z| {report['max_tracking_error']:.3g} m, {verdict}")
    figure.savefig(picture, dpi=110)
    print(f"{picture}: {verdict}; peak |V| {report['peak_voltage']:.6g} V, peak |I| {report['peak_current']:.6g} A, "
          f"peak |omega| {report['peak_speed']:.6g} rad/s, max |x - z| {report['max_tracking_error']:.3g} m")


if __name__ == "__main__":
    main()
