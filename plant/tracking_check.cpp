#include "tracking_check.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// A signal and its time derivative at one instant, with the size of the
// terms that cancel in the derivative: where the derivative is below a
// millionth of a millionth of them, its sign is rounding noise.
struct SignalValue {
    double value = 0.0;
    double rate = 0.0;
    double rateScale = 0.0;
};

constexpr double rateDeadBand = 1e-12;

// The tracking error of a drive that follows exactly is the solver's own
// error, whose turning points are noise: they are located only where the
// error exceeds a thousand times the tolerance on x. Below that the error is
// taken at the samples.
constexpr double errorFloorFactor = 1e3;

constexpr double tiny = std::numeric_limits<double>::min();

// A root function that is exactly zero counts as positive: CVODE refuses a
// function that is zero at a root and just after it.
double nonZero(double value) {
    return value == 0.0 ? tiny : value;
}

// ds/dt, flat (positive) where its sign is noise: its zeros are the turning
// points of s, where |s| may peak.
double turningFunction(const SignalValue& s) {
    if (!(std::abs(s.rate) > rateDeadBand * s.rateScale)) return tiny;
    return s.rate;
}

void require(bool ok, const char* what) {
    if (!ok) throw UserError(std::string("--check: cannot set up the solver (") + what + ")");
}

}  // namespace

// Everything that CVODE needs, in the one place its C callbacks can reach.
struct TrackingCheck::Solver {
    DriveParameters parameters;
    VoltageSource* voltage = nullptr;
    const ContinuousTrajectory* reference = nullptr;
    const TrackingReport* report = nullptr;  // the violations found so far
    // The limits that the solver watches for crossings between the samples.
    Limits crossings;
    std::array<double, forwardStateCount * forwardStateCount> jacobian{};
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    N_Vector absoluteTolerance = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    void* memory = nullptr;
    std::exception_ptr callbackFailure;
    std::string solverMessage;

    // Roots: one turning-point function for each signal that is known
    // between the samples (the tracking error only with a reference), in
    // DriveSignal order, then one crossing function for each watched limit.
    std::vector<DriveSignal> turning;
    double positionTolerance = 0.0;  // the absolute one, on x
    int rootCount() const { return static_cast<int>(turning.size() + crossings.size()); }

    ~Solver() {
        if (memory) CVodeFree(&memory);
        if (linearSolver) SUNLinSolFree(linearSolver);
        if (matrix) SUNMatDestroy(matrix);
        if (absoluteTolerance) N_VDestroy(absoluteTolerance);
        if (y) N_VDestroy(y);
        if (context) SUNContext_Free(&context);
    }

    // Exceptions must not cross CVODE's C frames: they wait here until the
    // solver has returned.
    template <class Work>
    int guarded(Work&& work) {
        try {
            work();
            return 0;
        } catch (...) {
            callbackFailure = std::current_exception();
            return -1;
        }
    }

    static int rightHandSide(realtype t, N_Vector y, N_Vector dydt, void* data) {
        auto* solver = static_cast<Solver*>(data);
        return solver->guarded([&] {
            const double v = solver->voltage->voltageAt(t);
            forwardDerivatives(solver->parameters, v, N_VGetArrayPointer(y), N_VGetArrayPointer(dydt));
        });
    }

    // The signals at (t, y), their rates straight from the model's
    // equations (the voltage's from its source).
    std::array<SignalValue, driveSignalCount> signalsAt(double t, const double* y) const {
        const DriveParameters& p = parameters;
        std::array<SignalValue, driveSignalCount> s{};
        const double v = voltage->voltageAt(t);
        ForwardState dydt{};
        forwardDerivatives(p, v, y, dydt.data());
        const double force = p.cgear * (y[statePhi] - p.i * y[stateX]);
        s[static_cast<std::size_t>(DriveSignal::voltage)] = {v, voltage->rateAt(t), 0.0};
        s[static_cast<std::size_t>(DriveSignal::current)] = {
            y[stateI], dydt[stateI],
            (std::abs(v) + std::abs(p.R * y[stateI]) + std::abs(p.K * y[stateOmega])) / std::abs(p.L)};
        s[static_cast<std::size_t>(DriveSignal::speed)] = {
            y[stateOmega], dydt[stateOmega],
            (std::abs(p.K * y[stateI]) + std::abs(p.dvrot * y[stateOmega]) + std::abs(force / p.i)) /
                std::abs(p.J)};
        if (reference) {
            const auto z = reference->at(t);
            s[static_cast<std::size_t>(DriveSignal::trackingError)] = {
                y[stateX] - z[0], y[stateV] - z[1], std::abs(y[stateV]) + std::abs(z[1])};
        }
        return s;
    }

    static int roots(realtype t, N_Vector yVector, realtype* g, void* data) {
        auto* solver = static_cast<Solver*>(data);
        return solver->guarded([&] {
            const double* y = N_VGetArrayPointer(yVector);
            const auto s = solver->signalsAt(t, y);
            const double errorFloor =
                errorFloorFactor * (solver->positionTolerance + checkRelativeTolerance * std::abs(y[stateX]));
            int root = 0;
            for (DriveSignal signal : solver->turning) {
                const SignalValue& value = s[static_cast<std::size_t>(signal)];
                const bool belowFloor = signal == DriveSignal::trackingError && !(std::abs(value.value) > errorFloor);
                g[root++] = belowFloor ? tiny : turningFunction(value);
            }
            for (const Limit& limit : solver->crossings) {
                const auto index = static_cast<std::size_t>(limit.signal);
                // Only the first crossing is wanted.
                g[root++] = solver->report->firstViolations[index]
                                ? tiny
                                : nonZero(std::abs(s[index].value) - limit.value);
            }
        });
    }

    static int jacobianOf(realtype, N_Vector, N_Vector, SUNMatrix matrix, void* data, N_Vector, N_Vector,
                          N_Vector) {
        const auto* solver = static_cast<const Solver*>(data);
        for (sunindextype row = 0; row < static_cast<sunindextype>(forwardStateCount); ++row) {
            for (sunindextype column = 0; column < static_cast<sunindextype>(forwardStateCount); ++column) {
                SM_ELEMENT_D(matrix, row, column) =
                    solver->jacobian[static_cast<std::size_t>(row) * forwardStateCount +
                                     static_cast<std::size_t>(column)];
            }
        }
        return 0;
    }

    static void keepMessage(int, const char*, const char* function, char* message, void* data) {
        auto* solver = static_cast<Solver*>(data);
        if (solver->solverMessage.empty()) solver->solverMessage = std::string(function) + ": " + message;
    }
};

TrackingCheck::TrackingCheck(const DriveParameters& plant, VoltageSource& voltage, TrackingCheckSetup setup)
    : parameters_(plant), voltage_(voltage), setup_(std::move(setup)) {
    const std::string unusable = unusableForwardParameter(plant);
    if (!unusable.empty()) {
        throw UserError("--check: parameter " + inQuotes(unusable) +
                        " must be finite (and non-zero) for the forward model");
    }
}

TrackingCheck::~TrackingCheck() = default;

void TrackingCheck::addSample(const TrajectorySample& sample, double voltage) {
    if (!solver_) {
        start(sample);
    } else {
        advanceTo(sample, voltage);
    }
    ++report_.samples;
    report_.lastTime = sample.t;
    observe(sample.t, state_.data(), voltage, sample.z.data());
    previous_ = sample;
    previousVoltage_ = voltage;
}

void TrackingCheck::start(const TrajectorySample& sample) {
    state_ = consistentState(parameters_, sample.z);
    for (double value : state_) {
        if (!std::isfinite(value)) {
            throw UserError("--check: the trajectory's first sample at t = " + numberText(sample.t) +
                            " gives no finite initial state");
        }
    }
    auto solver = std::make_unique<Solver>();
    solver->parameters = parameters_;
    solver->voltage = &voltage_;
    solver->reference = setup_.reference;
    solver->report = &report_;
    for (DriveSignal signal : driveSignals) {
        if (signal != DriveSignal::trackingError || setup_.reference) solver->turning.push_back(signal);
    }
    for (const Limit& limit : setup_.limits) {
        if (limit.signal != DriveSignal::trackingError || setup_.reference) solver->crossings.push_back(limit);
    }
    solver->jacobian = forwardJacobian(parameters_);
    require(SUNContext_Create(nullptr, &solver->context) == 0, "context");
    const auto count = static_cast<sunindextype>(forwardStateCount);
    solver->y = N_VNew_Serial(count, solver->context);
    solver->absoluteTolerance = N_VNew_Serial(count, solver->context);
    require(solver->y && solver->absoluteTolerance, "vectors");
    for (std::size_t index = 0; index < forwardStateCount; ++index) {
        N_VGetArrayPointer(solver->y)[index] = state_[index];
        N_VGetArrayPointer(solver->absoluteTolerance)[index] =
            checkAbsoluteTolerance * std::max(1.0, std::abs(state_[index]));
    }
    solver->positionTolerance = N_VGetArrayPointer(solver->absoluteTolerance)[stateX];
    solver->memory = CVodeCreate(CV_BDF, solver->context);
    require(solver->memory != nullptr, "memory");
    require(CVodeSetErrHandlerFn(solver->memory, &Solver::keepMessage, solver.get()) == CV_SUCCESS, "messages");
    require(CVodeInit(solver->memory, &Solver::rightHandSide, sample.t, solver->y) == CV_SUCCESS, "init");
    require(CVodeSetUserData(solver->memory, solver.get()) == CV_SUCCESS, "user data");
    require(CVodeSVtolerances(solver->memory, checkRelativeTolerance, solver->absoluteTolerance) == CV_SUCCESS,
            "tolerances");
    solver->matrix = SUNDenseMatrix(count, count, solver->context);
    solver->linearSolver = SUNLinSol_Dense(solver->y, solver->matrix, solver->context);
    require(solver->matrix && solver->linearSolver, "linear solver");
    require(CVodeSetLinearSolver(solver->memory, solver->linearSolver, solver->matrix) == CV_SUCCESS,
            "linear solver");
    require(CVodeSetJacFn(solver->memory, &Solver::jacobianOf) == CV_SUCCESS, "Jacobian");
    // Samples may lie far apart in a table; the step count is per interval.
    require(CVodeSetMaxNumSteps(solver->memory, 1000000) == CV_SUCCESS, "step limit");
    require(CVodeRootInit(solver->memory, solver->rootCount(), &Solver::roots) == CV_SUCCESS, "roots");
    solver_ = std::move(solver);
    report_.firstTime = sample.t;
}

void TrackingCheck::advanceTo(const TrajectorySample& sample, double voltage) {
    Solver& solver = *solver_;
    voltage_.enterInterval(previous_.t, previousVoltage_, sample.t, voltage);
    // Stopping at each sample keeps every evaluation inside the current
    // interval, where the voltage is known.
    CVodeSetStopTime(solver.memory, sample.t);
    std::vector<int> found(static_cast<std::size_t>(solver.rootCount()));
    realtype reached = previous_.t;
    while (reached < sample.t) {
        const int outcome = CVode(solver.memory, sample.t, solver.y, &reached, CV_NORMAL);
        if (solver.callbackFailure) std::rethrow_exception(solver.callbackFailure);
        if (outcome < 0) {
            throw UserError("--check: the forward model could not be integrated from t = " +
                            numberText(previous_.t) + " to t = " + numberText(sample.t) + ": " +
                            (solver.solverMessage.empty() ? "solver failure " + std::to_string(outcome)
                                                          : solver.solverMessage));
        }
        if (outcome != CV_ROOT_RETURN) break;
        // A turning point or a crossing between the samples: every signal is
        // read there from the solver's interpolant.
        CVodeGetRootInfo(solver.memory, found.data());
        for (std::size_t index = 0; index < solver.crossings.size(); ++index) {
            auto& first = report_.firstViolations[static_cast<std::size_t>(solver.crossings[index].signal)];
            if (found[solver.turning.size() + index] > 0 && !first) first = reached;  // upwards
        }
        const double* y = N_VGetArrayPointer(solver.y);
        std::array<double, trajectoryOrder> z{};
        if (setup_.reference) z = setup_.reference->at(reached);
        observe(reached, y, voltage_.voltageAt(reached), setup_.reference ? z.data() : nullptr);
    }
    for (std::size_t index = 0; index < forwardStateCount; ++index) {
        state_[index] = N_VGetArrayPointer(solver.y)[index];
    }
}

void TrackingCheck::observe(double t, const double* y, double voltage, const double* z) {
    for (DriveSignal signal : driveSignals) {
        if (signal == DriveSignal::trackingError && z == nullptr) continue;
        const auto index = static_cast<std::size_t>(signal);
        double value = 0.0;
        switch (signal) {
            case DriveSignal::voltage: value = std::abs(voltage); break;
            case DriveSignal::current: value = std::abs(y[stateI]); break;
            case DriveSignal::speed: value = std::abs(y[stateOmega]); break;
            case DriveSignal::trackingError: value = std::abs(y[stateX] - z[0]); break;
        }
        report_.peaks[index].offer(value, t);
        for (const Limit& limit : setup_.limits) {
            // Observations come in time order: the first one above stays.
            if (limit.signal == signal && !(value <= limit.value) && !report_.firstViolations[index]) {
                report_.firstViolations[index] = t;
            }
        }
    }
}

}  // namespace drive
