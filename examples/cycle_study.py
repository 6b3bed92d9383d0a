#!/usr/bin/python3
"""Plan a machine's cycle with a margin and study whether the margin holds:
the shortest durations of the cycle's moves within 90 % of the current
limit (drive-voltage plan --profile), then 200 plants around the block's
parameters driven along the planned cycle against the full limit (robust
--profile), and a plot of the planned cycle's V and I with the band of the
plants' current and tracking error.

    examples/cycle_study.py [PICTURE.png]

(default: cycle_study.png in the current folder)
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import pelmarostivkane as pk

EXAMPLES = Path(__file__).resolve().parent
LIMITS = {"current": 30.0, "speed": 10.0}
MARGIN = 0.9
SPREADS = {"m": "5%", "K": "2%", "R": "normal:3%", "x0": "±1e-4"}


def main() -> None:
    picture = sys.argv[1] if len(sys.argv) > 1 else "cycle_study.png"
    block = pk.Block(EXAMPLES / "params.json")
    planned = pk.plan(block, profile=EXAMPLES / "cycle.json",
                      limits={name: MARGIN * value for name, value in LIMITS.items()})
    if not planned.feasible:
        sys.exit(f"no cycle keeps the limits: {planned.reason}")
    study = pk.robust(block, profile=planned.profile, vary=SPREADS, samples=200, seed=1, limits=LIMITS)

    figure, axes = plt.subplots(3, 1, sharex=True, figsize=(9, 8), constrained_layout=True)
    axes[0].plot(planned.check.t, planned.check.V, label="drive voltage V")
    axes[0].set_ylabel("V [V]")
    current = study.report["distribution"]["peak_current"]
    axes[1].fill_between(study.envelope_t, *study.envelopes["current"],
                         color="tab:orange", alpha=0.3, label=f"I of 200 plants (peak |I| p95 {current['p95']:.3g} A)")
    axes[1].plot(planned.check.t, planned.check.I, color="tab:orange", label="motor current I, the block's plant")
    for sign in (1, -1):
        axes[1].axhline(sign * LIMITS["current"], color="tab:red", linestyle="--", linewidth=1,
                        label=f"limit ±{LIMITS['current']:g} A" if sign > 0 else None)
        axes[1].axhline(sign * MARGIN * LIMITS["current"], color="tab:gray", linestyle=":", linewidth=1,
                        label=f"planned to ±{MARGIN * LIMITS['current']:g} A" if sign > 0 else None)
    axes[1].set_ylabel("I [A]")
    axes[1].set_ylim(-1.6 * LIMITS["current"], 1.6 * LIMITS["current"])
    axes[2].fill_between(study.envelope_t, study.envelope_lowest * 1e3, study.envelope_highest * 1e3,
                         color="tab:green", alpha=0.4, label="x − z of 200 plants, lowest to highest")
    axes[2].set_ylabel("x − z [mm]")
    axes[2].set_xlabel("t [s]")
    for axis in axes:
        axis.grid(True, alpha=0.3)
        axis.legend(loc="upper right", fontsize="small", ncol=2)
    durations = ", ".join(f"{segment['duration']:.3g}" for segment in planned.segments)
    figure.suptitle(f"Shortest cycle within 90 % of ±{LIMITS['current']:g} A and ±{LIMITS['speed']:g} rad/s: "
                    f"{planned.cycle_time:.4g} s (segments {durations} s), {planned.profile.repeat} cycles\n"
                    f"plants with m ±5 %, K ±2 %, R σ 3 %, x0 ±0.1 mm: "
                    f"{study.report['samples_failing']} of 200 break the full limits")
    figure.savefig(picture, dpi=110)
    worst = study.report["distribution"]["max_tracking_error"]
    print(f"{picture}: cycle time {planned.cycle_time:.6g} s; over 200 plants max |x - z| p50 {worst['p50']:.3g} m, "
          f"p95 {worst['p95']:.3g} m; {study.report['samples_failing']} plants break a limit")


if __name__ == "__main__":
    main()
