#include "tracking_check.h"

#include <cmath>
#include <exception>
#include <string>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "number_text.h"
#include "user_error.h"

namespace drive {

void Peak::offer(double magnitude, double time) {
    if (std::isnan(value)) return;
    if (std::isnan(magnitude) || magnitude > value) {
        value = magnitude;
        t = time;
    }
}

// Everything that CVODE needs, in the one place its C callbacks can reach.
struct TrackingCheck::Solver {
    DriveParameters parameters;
    VoltageSource* voltage = nullptr;
    std::array<double, forwardStateCount * forwardStateCount> jacobian{};
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    N_Vector absoluteTolerance = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    void* memory = nullptr;
    std::exception_ptr callbackFailure;
    std::string solverMessage;

    ~Solver() {
        if (memory) CVodeFree(&memory);
        if (linearSolver) SUNLinSolFree(linearSolver);
        if (matrix) SUNMatDestroy(matrix);
        if (absoluteTolerance) N_VDestroy(absoluteTolerance);
        if (y) N_VDestroy(y);
        if (context) SUNContext_Free(&context);
    }

    static int rightHandSide(realtype t, N_Vector y, N_Vector dydt, void* data) {
        auto* solver = static_cast<Solver*>(data);
        try {
            const double v = solver->voltage->voltageAt(t);
            forwardDerivatives(solver->parameters, v, N_VGetArrayPointer(y), N_VGetArrayPointer(dydt));
            return 0;
        } catch (...) {
            // Exceptions must not cross CVODE's C frames.
            solver->callbackFailure = std::current_exception();
            return -1;
        }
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

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw UserError(std::string("--check: cannot set up the solver (") + what + ")");
}

}  // namespace

TrackingCheck::TrackingCheck(const DriveParameters& parameters, VoltageSource& voltage)
    : parameters_(parameters), voltage_(voltage) {
    const std::string unusable = unusableForwardParameter(parameters);
    if (!unusable.empty()) {
        throw UserError("--check: parameter " + inQuotes(unusable) +
                        " must be finite (and non-zero) for the forward model");
    }
}

TrackingCheck::~TrackingCheck() = default;

void TrackingCheck::addSample(const TrajectorySample& sample, double voltage) {
    if (!solver_) {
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
        solver->memory = CVodeCreate(CV_BDF, solver->context);
        require(solver->memory != nullptr, "memory");
        require(CVodeSetErrHandlerFn(solver->memory, &Solver::keepMessage, solver.get()) == CV_SUCCESS,
                "messages");
        require(CVodeInit(solver->memory, &Solver::rightHandSide, sample.t, solver->y) == CV_SUCCESS, "init");
        require(CVodeSetUserData(solver->memory, solver.get()) == CV_SUCCESS, "user data");
        require(CVodeSVtolerances(solver->memory, checkRelativeTolerance, solver->absoluteTolerance) ==
                    CV_SUCCESS,
                "tolerances");
        solver->matrix = SUNDenseMatrix(count, count, solver->context);
        solver->linearSolver = SUNLinSol_Dense(solver->y, solver->matrix, solver->context);
        require(solver->matrix && solver->linearSolver, "linear solver");
        require(CVodeSetLinearSolver(solver->memory, solver->linearSolver, solver->matrix) == CV_SUCCESS,
                "linear solver");
        require(CVodeSetJacFn(solver->memory, &Solver::jacobianOf) == CV_SUCCESS, "Jacobian");
        // Samples may lie far apart in a table; the step count is per interval.
        require(CVodeSetMaxNumSteps(solver->memory, 1000000) == CV_SUCCESS, "step limit");
        solver_ = std::move(solver);
        report_.firstTime = sample.t;
    } else {
        voltage_.enterInterval(previous_.t, previousVoltage_, sample.t, voltage);
        // Stopping at each sample keeps every right-hand side evaluation
        // inside the current interval, where the voltage is known.
        CVodeSetStopTime(solver_->memory, sample.t);
        realtype reached = previous_.t;
        const int outcome = CVode(solver_->memory, sample.t, solver_->y, &reached, CV_NORMAL);
        if (solver_->callbackFailure) std::rethrow_exception(solver_->callbackFailure);
        if (outcome < 0) {
            throw UserError("--check: the forward model could not be integrated from t = " +
                            numberText(previous_.t) + " to t = " + numberText(sample.t) + ": " +
                            (solver_->solverMessage.empty() ? "solver failure " + std::to_string(outcome)
                                                            : solver_->solverMessage));
        }
        for (std::size_t index = 0; index < forwardStateCount; ++index) {
            state_[index] = N_VGetArrayPointer(solver_->y)[index];
        }
    }
    record(sample, voltage);
}

void TrackingCheck::record(const TrajectorySample& sample, double voltage) {
    ++report_.samples;
    report_.lastTime = sample.t;
    report_.trackingError.offer(std::abs(state_[stateX] - sample.z[0]), sample.t);
    report_.voltage.offer(std::abs(voltage), sample.t);
    report_.current.offer(std::abs(state_[stateI]), sample.t);
    report_.speed.offer(std::abs(state_[stateOmega]), sample.t);
    previous_ = sample;
    previousVoltage_ = voltage;
}

}  // namespace drive
