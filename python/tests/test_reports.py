"""check, plan and robust give the reports drive-voltage writes for the same cases."""
import json

import numpy as np
import pytest

import pelmarostivkane as pk
from conftest import read_report

CHECK_CASES = [
    # (drive-voltage run options, check's keywords)
    (["--move", 0, 0.1, 1, "--step", 1e-3, "--until", 1.5], {}),
    (["--move", 0.2, -0.3, 0.8, "--step", 0.37, "--until", 1.4, "--limit", "voltage=60", "--limit", "current=12",
      "--max-error", 1e-3],
     {"limits": {"voltage": 60, "current": 12}, "max_error": 1e-3}),
    (["--move", 0, 0.1, 1, "--step", 1e-2, "--until", 2, "--plant-set", "m=3.3", "--plant-set", "cbreak=7.6",
      "--plant-set", "K=0.255", "--limit", "speed=5"],
     {"plant": {"m": 3.3, "cbreak": 7.6, "K": 0.255}, "limits": {"speed": 5}}),
    (["--move", 0, 0.1, 0.8, "--step", 1e-3, "--until", 1.2, "--saturate", "voltage=150", "--limit", "current=30"],
     {"saturate": {"voltage": 150}, "limits": {"current": 30}}),
    # The heat and power figures and their limits.
    (["--move", 0, 0.1, 1, "--step", 1e-3, "--until", 1.5, "--limit", "rms_current=12", "--limit", "power=900",
      "--limit", "torque=5", "--limit", "acceleration=3"],
     {"limits": {"rms_current": 12, "power": 900, "torque": 5, "acceleration": 3}}),
]


@pytest.mark.parametrize("options, keywords", CHECK_CASES)
def test_check_of_a_move_is_the_programs_report(params, params_path, drive_voltage, tmp_path, options, keywords):
    report = tmp_path / "report.json"
    drive_voltage("run", "--params", params_path, *options, "--check", "--signals", "-o", tmp_path / "out.csv",
                  "--report", report)
    start, end, duration, step, until = (float(options[k]) for k in (1, 2, 3, 5, 7))
    move = pk.move(start, end, duration)
    result = pk.check(params, move, move.times(step, until), **keywords)
    assert result.report == read_report(report)
    for key in ("rms_current", "peak_torque", "peak_power", "energy", "copper_loss", "peak_acceleration"):
        assert key in result.report, key
    with open(tmp_path / "out.csv") as stream:
        header = stream.readline().strip().split(",")
        table = np.array([[float(v) for v in line.split(",")] for line in stream])
    for name, array in [("V", result.V), ("x", result.x), ("I", result.I), ("omega", result.omega),
                        ("error", result.error)]:
        assert array.tolist() == table[:, header.index(name)].tolist(), name


@pytest.mark.parametrize("hold", ["linear", "zero"])
def test_check_of_a_table_is_the_programs_report(params, params_path, drive_voltage, tmp_path, hold):
    source = pk.move(0, 1, 2)
    t = np.arange(0, 2.0001, 0.05)
    z = source.sample(t)
    table = tmp_path / "table.csv"
    with open(table, "w") as stream:
        stream.write("t,z,z1,z2,z3,z4,z5\n")
        for time, row in zip(t, z):
            stream.write(",".join(repr(float(v)) for v in (time, *row)) + "\n")
    report = tmp_path / "report.json"
    drive_voltage("run", "--params", params_path, "--input", table, "--check", "--hold", hold, "--limit",
                  "current=40", "-o", tmp_path / "out.csv", "--report", report)
    result = pk.check(params, z, t, limits={"current": 40}, hold=hold)
    assert result.report == read_report(report)
    assert result.report["hold"] == hold


def test_a_broken_limit_is_data(params):
    result = pk.check(params, pk.move(0, 0.1, 1), limits={"current": 1})
    assert result.ok is False
    assert [(limit["name"], limit["ok"]) for limit in result.report["limits"]] == [("current", False)]


@pytest.mark.parametrize("options, keywords", [
    (["--limit", "voltage=200", "--limit", "current=30", "--limit", "speed=10"],
     {"limits": {"voltage": 200, "current": 30, "speed": 10}}),
    (["--limit", "current=30", "--step", 0.01], {"limits": {"current": 30}, "step": 0.01}),
])
def test_plan_is_the_programs_report(params, params_path, drive_voltage, tmp_path, options, keywords):
    report = tmp_path / "plan.json"
    drive_voltage("plan", "--params", params_path, "--move", 0, 0.1, *options, "-o", tmp_path / "plan.csv",
                  "--report", report)
    result = pk.plan(params, 0, 0.1, **keywords)
    assert result.feasible
    assert result.report == read_report(report)
    assert result.duration == result.report["duration"] and result.binding == result.report["binding_limit"]


@pytest.mark.parametrize("end, current, reason", [
    (1.5, 10, "no duration works: holding the mass at rest at 1.5 m"),
    # Every duration keeps the limits: none is the shortest.
    (0.1, 1e300, "no shortest duration: every duration down to 9.31322575e-10 s keeps the limits"),
])
def test_plan_without_a_duration_says_why(params, end, current, reason):
    result = pk.plan(params, 0, end, limits={"current": current})
    assert not result.feasible and result.reason.startswith(reason)
    assert repr(result) == f"<PlanResult: {result.reason}>"


ROBUST_OPTIONS = ["--move", 0, 0.1, 1.2, "--until", 1.6, "--step", 0.004, "--vary", "m=10%", "--vary", "cbreak=5%",
                  "--vary", "K=2%", "--samples", 60, "--seed", 1, "--limit", "current=30", "--max-error", 0.005]
ROBUST_KEYWORDS = dict(until=1.6, step=0.004, vary={"m": 10, "cbreak": 5, "K": 2}, samples=60, seed=1,
                       limits={"current": 30}, max_error=0.005)


SPREAD_OPTIONS = ["--move", 0, 0.1, 1.2, "--step", 0.01, "--vary", "m=normal:3%", "--vary", "cbreak=±0.3",
                  "--vary", "K=normal:0.004", "--vary", "i=2.5%", "--samples", 40, "--seed", 7]
SPREAD_KEYWORDS = dict(step=0.01, vary={"m": "normal:3%", "cbreak": "±0.3", "K": "normal:0.004", "i": 2.5},
                       samples=40, seed=7)


@pytest.mark.parametrize("options, keywords", [(ROBUST_OPTIONS, ROBUST_KEYWORDS), (SPREAD_OPTIONS, SPREAD_KEYWORDS)],
                         ids=["uniform percentages", "normal and absolute spreads"])
def test_robust_is_the_programs_report(params, params_path, drive_voltage, tmp_path, options, keywords):
    report = tmp_path / "robust.json"
    drive_voltage("robust", "--params", params_path, *options, "--threads", 3, "-o", tmp_path / "robust.csv",
                  "--report", report)
    result = pk.robust(params, 0, 0.1, 1.2, threads=2, **keywords)
    assert result.report == read_report(report)
    with open(tmp_path / "robust.csv") as stream:
        header = stream.readline().strip().split(",")
        table = np.array([[float(v) for v in line.split(",")] for line in stream])
    assert result.drawn[:, 1].tolist() == table[:, header.index("cbreak")].tolist()
    assert result.max_tracking_error.tolist() == table[:, header.index("max_tracking_error")].tolist()
    assert result.ok.tolist() == (table[:, header.index("ok")] == 1).tolist()
