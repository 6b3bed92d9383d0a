"""Profiles, tables in the study and plans on a plant of their own give the
reports drive-voltage writes for the same cases."""
import multiprocessing
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import pelmarostivkane as pk
from conftest import SOURCE, read_report

CYCLE = SOURCE / "examples" / "cycle.json"
# A cycle that does not come back to its start, with a dwell first.
OPEN_CYCLE = {"start": 0.02, "segments": [{"dwell": 0.2}, {"to": 0.12, "duration": 0.9}, {"to": 0.05, "duration": 0.7}],
              "repeat": 2}
DWELL_AND_MOVE = {"start": 0.02, "segments": [{"dwell": 0.2}, {"to": 0.12, "duration": 0.9}]}


@pytest.fixture
def write_profile(tmp_path):
    def write(spec):
        if not isinstance(spec, dict):
            return spec
        path = tmp_path / "profile.json"
        path.write_text(pk.profile(spec)._native.text)
        return path
    return write


def read_table(path):
    with open(path) as stream:
        header = stream.readline().strip().split(",")
        rows = np.array([[float(v) for v in line.split(",")] for line in stream])
    return {name: rows[:, k] for k, name in enumerate(header)}


CHECK_CASES = [
    # (profile, drive-voltage run options, check's keywords)
    (CYCLE, ["--step", 1e-3, "--limit", "current=28"], dict(step=1e-3, limits={"current": 28})),
    (OPEN_CYCLE, ["--step", 0.013, "--until", 4.1, "--plant-set", "m=3.2", "--plant-set", "R=2.1", "--max-error", 1e-3],
     dict(step=0.013, until=4.1, plant={"m": 3.2, "R": 2.1}, max_error=1e-3)),
]


@pytest.mark.parametrize("spec, options, keywords", CHECK_CASES, ids=["cycle file", "open cycle on a plant"])
def test_check_of_a_profile_is_the_programs_report(params, params_path, drive_voltage, write_profile, tmp_path, spec,
                                                   options, keywords):
    path = write_profile(spec)
    report = tmp_path / "report.json"
    drive_voltage("run", "--params", params_path, "--profile", path, *options, "--check", "--signals",
                  "-o", tmp_path / "out.csv", "--report", report)
    keywords = dict(keywords)
    shape = pk.profile(spec)
    t = shape.times(keywords.pop("step"), keywords.pop("until", None))
    result = pk.check(params, shape, t, **keywords)
    assert result.report == read_report(report)
    table = read_table(tmp_path / "out.csv")
    assert t.tolist() == table["t"].tolist()
    for name in ("V", "x", "I", "omega", "error"):
        assert getattr(result, name).tolist() == table[name].tolist(), name
    # The file's path is the profile too.
    assert pk.check(params, str(path), t, **keywords).report == result.report


PLAN_CASES = [
    # (trajectory, drive-voltage plan options, plan's keywords)
    (("--move", 0, 0.1), ["--limit", "current=30", "--plant-set", "m=3.5", "--max-error", 0.002, "--until", 2,
                          "--threads", 3],
     dict(start=0, end=0.1, limits={"current": 30}, plant={"m": 3.5}, max_error=0.002, until=2, threads=3)),
    (("--profile", CYCLE), ["--limit", "current=30", "--limit", "speed=10", "--threads", 2],
     dict(profile=CYCLE, limits={"current": 30, "speed": 10}, threads=2)),
    # A plan of a profile on a plant checks each move on through what follows: a short one.
    (("--profile", DWELL_AND_MOVE), ["--limit", "current=30", "--plant-set", "m=3.2", "--step", 0.005, "--until", 2],
     dict(profile=DWELL_AND_MOVE, limits={"current": 30}, plant={"m": 3.2}, step=0.005, until=2)),
]


@pytest.mark.parametrize("trajectory, options, keywords", PLAN_CASES,
                         ids=["move on a plant, settled", "cycle file", "profile on a plant"])
def test_plan_is_the_programs_report(params, params_path, drive_voltage, write_profile, tmp_path, trajectory, options,
                                     keywords):
    report = tmp_path / "plan.json"
    drive_voltage("plan", "--params", params_path, *map(write_profile, trajectory), *options,
                  "-o", tmp_path / "plan.csv", "--report", report)
    keywords = dict(keywords)
    start, end = keywords.pop("start", None), keywords.pop("end", None)
    result = pk.plan(params, start, end, **keywords)
    assert result.feasible
    assert result.report == read_report(report)
    table = read_table(tmp_path / "plan.csv")
    assert result.check.V.tolist() == table["V"].tolist()
    if result.profile is not None:
        assert result.profile.spec == result.report["planned_profile"]
        assert result.cycle_time == result.report["cycle_time"]
    else:
        assert result.duration == result.report["duration"] and result.binding == result.report["binding_limit"]


SPREADS = ["--vary", "K=5%", "--vary", "x0=±1e-4", "--vary", "R=normal:3%", "--vary", "cgear=normal:0.2"]
SPREAD_KEYWORDS = dict(vary={"K": "5%", "x0": "±1e-4", "R": "normal:3%", "cgear": "normal:0.2"}, samples=30, seed=4,
                       limits={"current": 29}, max_error=0.01)
STUDY_OPTIONS = [*SPREADS, "--samples", 30, "--seed", 4, "--limit", "current=29", "--max-error", 0.01]


def table_of_a_move(path):
    t = np.arange(0, 1.5001, 0.01)
    z = pk.move(0, 0.1, 1.2).sample(t)
    with open(path, "w") as stream:
        stream.write("t,z,z1,z2,z3,z4,z5\n")
        for time, row in zip(t, z):
            stream.write(",".join(repr(float(v)) for v in (time, *row)) + "\n")
    return t, z


@pytest.mark.parametrize("kind", ["profile", "table", "table file", "profile behind a clipping amplifier"])
def test_robust_of_a_profile_or_a_table_is_the_programs_report(params, params_path, drive_voltage, tmp_path, kind):
    table = tmp_path / "table.csv"
    t, z = table_of_a_move(table)
    trajectory = {"profile": (["--profile", CYCLE, "--step", 0.004], dict(profile=CYCLE, step=0.004)),
                  "table": (["--input", table], dict(input=z, t=t)),
                  "table file": (["--input", table], dict(input=str(table))),
                  "profile behind a clipping amplifier": (
                      ["--profile", CYCLE, "--step", 0.01, "--saturate", "voltage=110"],
                      dict(profile=CYCLE, step=0.01, saturate={"voltage": 110}))}[kind]
    report = tmp_path / "robust.json"
    drive_voltage("robust", "--params", params_path, *trajectory[0], *STUDY_OPTIONS, "--threads", 3,
                  "-o", tmp_path / "robust.csv", "--report", report)
    result = pk.robust(params, threads=2, **trajectory[1], **SPREAD_KEYWORDS)
    assert result.report == read_report(report)
    columns = read_table(tmp_path / "robust.csv")
    assert result.drawn[:, 1].tolist() == columns["x0"].tolist()
    assert result.max_tracking_error.tolist() == columns["max_tracking_error"].tolist()
    for key, values in result.figures.items():
        assert values.tolist() == columns[key].tolist(), key
    if "clipped_time" in columns:
        assert result.clipped_time.tolist() == columns["clipped_time"].tolist()
        assert result.report["clipped_time"] > 0


def test_a_study_of_a_profile_and_of_a_table_is_the_same_on_a_process_pool(params, tmp_path):
    t, z = table_of_a_move(tmp_path / "table.csv")
    with ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn")) as pool:
        for trajectory in (dict(profile=pk.profile(OPEN_CYCLE), step=0.01, saturate={"voltage": 100}),
                           dict(input=z, t=t)):
            here = pk.robust(params, threads=3, **trajectory, **SPREAD_KEYWORDS)
            there = pk.robust(params, executor=pool, **trajectory, **SPREAD_KEYWORDS)
            assert here.report == there.report
            assert np.array_equal(here.envelope_highest, there.envelope_highest)
            assert np.array_equal(here.clipped_time, there.clipped_time) or here.clipped_time is there.clipped_time


def test_a_repeated_cycle_is_the_cycle_written_out(params):
    once = {"start": 0.0, "segments": [{"to": 0.1, "duration": 1.0}, {"dwell": 0.5}, {"to": 0.0, "duration": 1.0}]}
    twice = pk.profile({**once, "repeat": 2})
    written_out = pk.profile({**once, "segments": once["segments"] * 2})
    t = twice.times(0.01)
    assert t.tolist() == written_out.times(0.01).tolist()
    assert twice.sample(t).tolist() == written_out.sample(t).tolist()
    assert pk.check(params, twice, t).report == pk.check(params, written_out, t).report
    # A profile travels to other processes as the profile it is.
    assert pickle.loads(pickle.dumps(twice)).sample(t).tolist() == twice.sample(t).tolist()


def test_a_study_of_a_profile_without_a_step_checks_each_plant_as_check_does(params):
    """A thousandth of the 2.4 s cycle, 0.0024 s, with its samples where
    that step typed puts them, as check's default grid has them."""
    cycle = pk.profile({"start": 0, "segments": [{"to": 0.1, "duration": 1.2}, {"dwell": 0.3},
                                                 {"to": 0, "duration": 0.9}]})
    study = pk.robust(params, profile=cycle, vary={"m": 10}, samples=3, seed=5, threads=2)
    assert study.report["profile"]["step"] == 0.0024
    for sample in range(3):
        checked = pk.check(params, cycle, plant={"m": float(study.drawn[sample, 0])}, signals=False)
        assert study.envelope_t.tolist() == checked.t.tolist()
        for key, values in study.figures.items():
            assert values[sample] == checked.report[key], (sample, key)


@pytest.mark.parametrize("duration", [0.12, 1.2, 3.3])
def test_a_study_of_a_move_without_a_step_checks_each_plant_as_check_does(params, duration):
    """Both take a thousandth of the duration as it reads (0.00012 for
    0.12 s, which 0.12 / 1000 is not), so each sample is check's figures."""
    move = pk.move(0.0, 0.1, duration)
    study = pk.robust(params, 0.0, 0.1, duration, vary={"K": 5}, samples=2, seed=3, threads=1)
    for sample in range(2):
        checked = pk.check(params, move, plant={"K": float(study.drawn[sample, 0])}, signals=False)
        assert study.envelope_t.tolist() == checked.t.tolist()
        for key, values in study.figures.items():
            assert values[sample] == checked.report[key], (sample, key)
