"""Every mistake is an exception with a message that says what, never a crash or a misreading."""
import json
import math
import os

import numpy as np
import pytest

import pelmarostivkane as pk


def with_params(params, **changes):
    changed = dict(params)
    changed.update(changes)
    return changed


def without(params, name):
    return {key: value for key, value in params.items() if key != name}


CASES = [
    # (what, call(params, tmp_path), exception, words of the message)
    ("unknown parameter", lambda p, d: pk.Block({**p, "Rx": 1}), ValueError, "unknown parameter 'Rx'"),
    ("missing parameter", lambda p, d: pk.Block(without(p, "cgear")), ValueError, "missing cgear"),
    ("text as a value", lambda p, d: pk.Block(with_params(p, R="2")), TypeError, "params['R']: expected a real"),
    ("bool as a value", lambda p, d: pk.Block(with_params(p, m=True)), TypeError, "params['m']"),
    ("a list as params", lambda p, d: pk.Block([1] * 12), TypeError, "expected a dict"),
    ("xic the block refuses", lambda p, d: pk.Block(with_params(p, xic=math.inf)), pk.BlockError, '"xic"'),
    ("a missing file", lambda p, d: pk.Block(d / "none.json"), ValueError, "cannot read parameters"),
    ("a broken file", lambda p, d: pk.Block(write(d / "p.json", "{\"R\": 1,")), ValueError, "parse error"),
    ("a MEX file that is none", lambda p, d: pk.Block(p, mex=write(d / "x.mexa64", "no")), pk.BlockError, "x.mexa64"),
    ("z of five columns", lambda p, d: pk.Block(p).voltage(np.zeros((3, 5))), ValueError, "(n, 6)"),
    ("z transposed", lambda p, d: pk.Block(p).voltage(np.zeros((6, 40))), ValueError, "its transpose, z.T"),
    ("z of one dimension", lambda p, d: pk.Block(p).voltage(np.zeros(6)), ValueError, "(n, 6)"),
    ("z complex", lambda p, d: pk.Block(p).voltage(np.zeros((2, 6), complex)), TypeError, "complex"),
    ("z bool", lambda p, d: pk.Block(p).voltage(np.zeros((2, 6), bool)), TypeError, "bool"),
    ("z text", lambda p, d: pk.Block(p).voltage([["a"] * 6]), TypeError, "expected real numbers"),
    ("z long double", lambda p, d: pk.Block(p).voltage(np.zeros((2, 6), np.longdouble)), TypeError, "lose digits"),
    ("z nan", lambda p, d: pk.Block(p).voltage(nan_at(5, 3)), ValueError, "row 5, z3 is nan"),
    ("z an integer past 2**53", lambda p, d: pk.Block(p).voltage(np.full((1, 6), 2 ** 53 + 1)), ValueError,
     "beyond 2**53"),
    ("z an integer below -2**53", lambda p, d: pk.Block(p).voltage(np.full((1, 6), -2 ** 53 - 1)), ValueError,
     "beyond 2**53"),
    ("z an unsigned integer past 2**53", lambda p, d: pk.Block(p).voltage(np.full((1, 6), 2 ** 53 + 1, np.uint64)),
     ValueError, "beyond 2**53"),
    ("a column an integer past 2**53", lambda p, d: pk.Block(p).voltage(*[np.array([2 ** 53 + 1])] * 6), ValueError,
     "z: integers beyond 2**53"),
    ("times an integer past 2**53", lambda p, d: pk.move(0, 1, 1).sample([2 ** 53 + 1]), ValueError,
     "t: integers beyond 2**53"),
    ("columns of two lengths", lambda p, d: pk.Block(p).voltage(*[np.zeros(3)] * 5, np.zeros(4)), ValueError,
     "differ in length"),
    ("five columns", lambda p, d: pk.Block(p).voltage(*[np.zeros(3)] * 5), TypeError, "got 5 arguments"),
    ("threads given by position", lambda p, d: pk.Block(p).voltage(np.zeros((1, 6)), 4), TypeError,
     "threads is a keyword"),
    ("no threads", lambda p, d: pk.Block(p).voltage(np.zeros((1, 6)), threads=0), ValueError, "threads: 0"),
    ("V divided by K = 0", lambda p, d: pk.Block(with_params(p, K=0)).voltage(np.zeros((2, 6))), ValueError,
     "K = 0"),
    ("a move of no time", lambda p, d: pk.move(0, 1, 0), ValueError, "duration: 0.0 must be positive"),
    ("times that do not increase", lambda p, d: pk.check(p, np.zeros((2, 6)), [0, 0]), ValueError,
     "row 1 (0) is not after row 0"),
    ("times for other rows", lambda p, d: pk.check(p, np.zeros((2, 6)), [0, 1, 2]), ValueError, "3 times for 2"),
    ("a table without times", lambda p, d: pk.check(p, np.zeros((2, 6))), TypeError, "needs its times"),
    ("an unknown limit", lambda p, d: pk.check(p, pk.move(0, 1, 1), limits={"jerk": 1}), ValueError,
     "unknown limit 'jerk'"),
    ("the error as a limit", lambda p, d: pk.check(p, pk.move(0, 1, 1), limits={"error": 1}), ValueError,
     "max_error"),
    ("a negative limit", lambda p, d: pk.check(p, pk.move(0, 1, 1), limits={"current": -1}), ValueError,
     "must be positive"),
    ("an unknown hold", lambda p, d: pk.check(p, pk.move(0, 1, 1), hold="cubic"), ValueError, "hold: 'cubic'"),
    ("a held V for a move", lambda p, d: pk.check(p, pk.move(0, 1, 1), hold="zero"), ValueError,
     "hold: applies to a table"),
    ("an unknown plant parameter", lambda p, d: pk.check(p, pk.move(0, 1, 1), plant={"q": 1}), ValueError,
     "plant: unknown parameter 'q'"),
    ("a plant without inertia", lambda p, d: pk.check(p, pk.move(0, 1, 1), plant={"J": 0}), ValueError,
     "leaves the motor without inertia"),
    ("a study without R or L", lambda p, d: pk.robust(with_params(p, L=0, R=0), 0, 1, 1, vary={"m": 5}, samples=2,
                                                      seed=0), ValueError, '"R" and "L" are both 0'),
    ("a plan of no length", lambda p, d: pk.plan(p, 1, 1, limits={"current": 1}), ValueError, "no length"),
    ("a plan without a limit", lambda p, d: pk.plan(p, 0, 1, limits={}), ValueError, "at least one limit"),
    ("a plan's error bound", lambda p, d: pk.plan(p, 0, 1, limits={"current": 9}, max_error=1e-3), ValueError,
     "bounds nothing here"),
    ("a plan that no V allows", lambda p, d: pk.plan(with_params(p, R=math.nan), 0, 1, limits={"current": 9}),
     ValueError, "R = nan"),
    ("varying xic", lambda p, d: pk.robust(p, 0, 1, 1, vary={"xic": 5}, samples=2, seed=0), ValueError,
     "'xic' is not a parameter of the plant"),
    ("varying by 100 %", lambda p, d: pk.robust(p, 0, 1, 1, vary={"m": 100}, samples=2, seed=0), ValueError,
     "below 100"),
    ("a spread of no sense", lambda p, d: pk.robust(p, 0, 1, 1, vary={"m": "normal:x%"}, samples=2, seed=0),
     ValueError, "m=normal:x%"),
    ("no samples", lambda p, d: pk.robust(p, 0, 1, 1, vary={"m": 5}, samples=0, seed=0), ValueError,
     "samples: 0"),
    ("a seed of text", lambda p, d: pk.robust(p, 0, 1, 1, vary={"m": 5}, samples=2, seed="1"), TypeError, "seed"),
    ("a profile file that is not there", lambda p, d: pk.profile(d / "none.json"), ValueError, "cannot read profile"),
    ("a dwell of no time", lambda p, d: pk.profile({"start": 0, "segments": [{"to": 1, "duration": 1},
                                                                             {"dwell": -1}]}),
     ValueError, "profile: segments[1]: \"dwell\": the duration must be positive"),
    ("a profile's unknown key", lambda p, d: pk.profile({**CYCLE, "colour": 1}), ValueError, 'unknown key "colour"'),
    ("a profile of nan", lambda p, d: pk.profile({**CYCLE, "start": math.nan}), ValueError, "must be finite"),
    ("a profile of a list", lambda p, d: pk.profile([CYCLE]), TypeError, "expected a dict of start, segments"),
    ("a profile's times without a join", lambda p, d: pk.check(p, pk.profile(CYCLE), np.arange(0, 1.5, 0.3)),
     ValueError, "join at t = 1 s, which is not among the times"),
    ("a move's times across its end", lambda p, d: pk.check(p, pk.move(0, 0.1, 1), np.arange(0, 1.5, 0.3)),
     ValueError, "the move ends at t = 1 s, which is not among the times; move.times(step) has both"),
    ("a move's times across its start", lambda p, d: pk.check(p, pk.move(0, 0.1, 1), np.array([-0.25, 0.25, 0.5])),
     ValueError, "the move starts at t = 0 s, which is not among the times"),
    ("a held V for a profile", lambda p, d: pk.check(p, pk.profile(CYCLE), hold="zero"), ValueError,
     "hold: applies to a table"),
    ("a plan of a move and a profile", lambda p, d: pk.plan(p, 0, 1, profile=CYCLE, limits={"current": 9}),
     TypeError, "either start and end or profile"),
    ("a plan without its end", lambda p, d: pk.plan(p, 0, limits={"current": 9}), TypeError, "start and end"),
    ("a plan of a profile that goes nowhere", lambda p, d: pk.plan(p, profile={"start": 0.1, "segments": [
        {"dwell": 1}, {"to": 0.1, "duration": 2}], "repeat": 2}, limits={"current": 9}), ValueError,
     "the profile has no move that goes anywhere: nothing to plan"),
    ("a plan that ends before it starts", lambda p, d: pk.plan(p, 0, 0.1, limits={"current": 30}, until=-1),
     ValueError, "until: -1"),
    # until is the argument's name: the program's --until is no option here.
    ("a move's times that end before they start", lambda p, d: pk.move(0, 0.1, 1).times(0.01, until=-1), ValueError,
     "until: -1.0: the end time must be finite and not negative"),
    ("a profile's times that end before they start", lambda p, d: pk.profile(CYCLE).times(0.01, until=-1), ValueError,
     "until: -1.0: the end time must be finite and not negative"),
    ("a study that ends before it starts", lambda p, d: pk.robust(p, 0, 0.1, 1, vary={"m": 5}, samples=2, seed=0,
                                                                  until=-1),
     ValueError, "until: -1.0: the end time must be finite and not negative"),
    ("a plan on an unknown plant parameter", lambda p, d: pk.plan(p, 0, 0.1, limits={"current": 30},
                                                                 plant={"mass": 3}),
     ValueError, "plant: unknown parameter 'mass'"),
    ("a study of no trajectory", lambda p, d: pk.robust(p, vary={"m": 5}, samples=2, seed=0), TypeError,
     "give one trajectory"),
    ("a study of a move and a profile", lambda p, d: pk.robust(p, 0, 1, 1, profile=CYCLE, vary={"m": 5}, samples=2,
                                                               seed=0),
     TypeError, "got start and profile"),
    ("a study's table without times", lambda p, d: pk.robust(p, input=np.zeros((3, 6)), vary={"m": 5}, samples=2,
                                                             seed=0),
     TypeError, "needs its times t"),
    ("a study's profile with a move's end", lambda p, d: pk.robust(p, None, 0.1, 1, profile=CYCLE, vary={"m": 5},
                                                                   samples=2, seed=0),
     TypeError, "end and duration go with start"),
    ("a study's table with a step", lambda p, d: pk.robust(p, input=np.zeros((3, 6)), t=[0, 1, 2], step=0.1,
                                                           vary={"m": 5}, samples=2, seed=0),
     TypeError, "a table has its own times"),
    ("a study's table of nan", lambda p, d: pk.robust(p, input=nan_at(2, 1), t=np.arange(10), vary={"m": 5},
                                                      samples=2, seed=0),
     ValueError, "row 2, z1 is nan"),
    ("a study's table back in time", lambda p, d: pk.robust(p, input=np.zeros((3, 6)), t=[0, 2, 1], vary={"m": 5},
                                                            samples=2, seed=0),
     ValueError, "row 2 (1) is not after row 1 (2)"),
    ("a study's CSV that is not there", lambda p, d: pk.robust(p, input=str(d / "none.csv"), vary={"m": 5},
                                                               samples=2, seed=0),
     ValueError, "cannot read trajectory"),
    ("an amplifier that clips the current", lambda p, d: pk.check(p, pk.move(0, 1, 1), saturate={"current": 5}),
     ValueError, "clips its voltage alone"),
    ("an amplifier of no level", lambda p, d: pk.robust(p, 0, 1, 1, vary={"m": 5}, samples=2, seed=0,
                                                        saturate={"voltage": -1}),
     ValueError, "saturate['voltage']: -1.0 must be positive"),
    ("a step that gives too many samples", lambda p, d: pk.move(0, 1, 1).times(1e-12, until=1e9), ValueError,
     "step: 1e-12 up to t = 1e+09 s: too many samples"),
    ("a study's step that gives too many samples", lambda p, d: pk.robust(p, 0, 1, 1, step=1e-12, until=1e9,
                                                                          vary={"m": 5}, samples=2, seed=0),
     ValueError, "step: 1e-12 up to t = 1e+09 s: too many samples"),
    ("a plant the model cannot take", lambda p, d: pk.check(p, pk.move(0, 1, 1), pk.move(0, 1, 1).times(0.1),
                                                            plant={"K": 0}),
     ValueError, 'check: parameter "K" must be finite (and non-zero) for the forward model'),
    ("an amplifier's level alone", lambda p, d: pk.check(p, pk.move(0, 1, 1), saturate=60), TypeError,
     "saturate: expected a dict"),
    ("an absolute spread of no number", lambda p, d: pk.robust(p, 0, 1, 1, vary={"x0": "±x"}, samples=2, seed=0),
     ValueError, '"x" is not a number'),
    ("a spread of neither percent nor sign", lambda p, d: pk.robust(p, 0, 1, 1, vary={"x0": "0.1"}, samples=2, seed=0),
     ValueError, 'vary: "x0=0.1" is not NAME=PCT%'),
]

CYCLE = {"start": 0, "segments": [{"to": 0.1, "duration": 1}, {"dwell": 0.5}]}


def write(path, text):
    path.write_text(text)
    return path


def nan_at(row, column):
    z = np.zeros((10, 6))
    z[row, column] = np.nan
    return z


@pytest.mark.parametrize("what, call, exception, words", CASES, ids=[case[0] for case in CASES])
def test_bad_input_is_refused_with_a_message(params, tmp_path, what, call, exception, words):
    with pytest.raises(exception) as raised:
        call(params, tmp_path)
    assert words in str(raised.value)
    # The package's arguments by their own names, not drive-voltage's options.
    assert "--" not in str(raised.value)


def test_the_first_bad_row_is_named_whatever_the_threads(params):
    z = np.zeros((100_000, 6))
    z[70_000, 1] = np.inf
    z[90_000, 0] = np.nan
    block = pk.Block(params)
    for threads in (1, 4):
        with pytest.raises(ValueError, match="row 70000, z1 is inf"):
            block.voltage(z, threads=threads)


def test_an_error_inside_the_block_is_a_block_error_and_the_block_goes_on(params):
    """The stand-in block raises an error at z5 = 666 and leaves an error status at 777."""
    failing = os.environ.get("PELMARO_FAILING_BLOCK")
    if not failing:
        pytest.skip("no failing block built")
    block = pk.Block(params, mex=failing)
    for mark, words in [(666, "raised at 666"), (777, "status at 777")]:
        z = np.ones((50_000, 6))
        z[40_000, 5] = mark
        for threads in (1, 4):
            with pytest.raises(pk.BlockError, match=f"{words} \\(at row 40000\\)"):
                block.voltage(z, threads=threads)
        assert block.voltage(np.ones((3, 6))).tolist() == [1.0, 1.0, 1.0]
    with pytest.raises(pk.BlockError, match="raised at 666"):
        pk.check(params, np.full((2, 6), 666.0), [0.0, 1.0], mex=failing)


def failing_block():
    failing = os.environ.get("PELMARO_FAILING_BLOCK")
    if not failing:
        pytest.skip("no failing block built")
    return failing


def beyond_a_later_nan(row, value, column=5):
    """A table whose row 1 fails in the block and whose row 3 holds a nan."""
    z = np.ones((5, 6))
    z[row, column] = value
    z[3, 2] = np.nan
    return z


FIRST_FAILURE_CASES = [
    # (what, call(params, t), exception, words of the message)
    ("a check's V", lambda p, t: pk.check(p, beyond_a_later_nan(1, 1e308, 0), t), ValueError,
     "V is not finite (inf) at row 1, t = 1"),
    ("a study's V", lambda p, t: pk.robust(p, input=beyond_a_later_nan(1, 1e308, 0), t=t, vary={"m": 5}, samples=2,
                                           seed=0), ValueError, "row 1: V is not finite (inf) at sample 2"),
    ("a check's block error", lambda p, t: pk.check(p, beyond_a_later_nan(1, 666), t, mex=failing_block()),
     pk.BlockError, "raised at 666 (at row 1)"),
    ("a study's block error", lambda p, t: pk.robust(p, input=beyond_a_later_nan(1, 666), t=t, vary={"m": 5},
                                                     samples=2, seed=0, mex=failing_block()),
     pk.BlockError, "raised at 666 (at row 1)"),
    ("a study's block status", lambda p, t: pk.robust(p, input=beyond_a_later_nan(1, 777), t=t, vary={"m": 5},
                                                      samples=2, seed=0, mex=failing_block()),
     pk.BlockError, "status at 777 (at row 1)"),
]


@pytest.mark.parametrize("what, call, exception, words", FIRST_FAILURE_CASES, ids=[c[0] for c in FIRST_FAILURE_CASES])
def test_a_tables_first_failure_comes_before_a_later_rows_nan(params, what, call, exception, words):
    """As drive-voltage reads a CSV table: the rows before a bad one go
    through the block first, and a failure among them is the one reported;
    the block's own error is a BlockError in the study as in the check."""
    with pytest.raises(exception) as raised:
        call(params, np.arange(5.0))
    assert words in str(raised.value)
