/*
 * Integrates the drive's equations with CVODE, one internal step per call. The constructor builds
 * the vectors, matrix and solver memory in a single heap object, whose address CVODE hands back to
 * the static callbacks. During a step those callbacks ask the voltage source for V and fill in
 * rates and Jacobian; an exception or error text is stored in that object, and step turns it into
 * a throw once CVODE has returned. The vector y holds the latest state, which state, integrals and
 * restart all read.
 */
#include "forward_solver.h"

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
namespace {

// Beyond the model's states: the integrals of I^2 and of V I.
constexpr std::size_t integralCount = 2;
// Slots 5 and 6, directly after stateV = 4, so loops over forwardStateCount leave them out.
constexpr std::size_t currentSquaredState = forwardStateCount, energyState = forwardStateCount + 1;

// A throw from the constructor still destroys cvode_, so what was created before the failure is
// released.
void require(bool ok, const char* what) {
    if (!ok) throw UserError(std::string("the forward model: cannot set up the solver (") + what + ")");
}

}  // namespace

// Everything that CVODE needs, in the one place its C callbacks can reach.
struct ForwardSolver::Cvode {
    DriveParameters parameters;
    // Not owned: the source must outlive the solver, since every step calls it.
    VoltageSource* voltage = nullptr;
    // The model is linear, so this block is computed once and only copied at each Jacobian
    // evaluation.
    std::array<double, forwardStateCount * forwardStateCount> jacobian{};
    ForwardState currentFromState{};  // dI/dy: the state's I, or for L = 0 -K / R on omega
    bool withIntegrals = false;
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    N_Vector interpolated = nullptr;
    N_Vector tolerances = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    void* memory = nullptr;
    // Set by a callback that caught an exception, and rethrown by step.
    std::exception_ptr callbackFailure;
    std::string message;

    // The null checks allow for a setup that stopped halfway. The context goes last because all
    // the other objects were created in it.
    ~Cvode() {
        if (memory) CVodeFree(&memory);
        if (linearSolver) SUNLinSolFree(linearSolver);
        if (matrix) SUNMatDestroy(matrix);
        if (tolerances) N_VDestroy(tolerances);
        if (interpolated) N_VDestroy(interpolated);
        if (y) N_VDestroy(y);
        if (context) SUNContext_Free(&context);
    }

    static int rightHandSide(realtype t, N_Vector y, N_Vector dydt, void* data) {
        auto* cvode = static_cast<Cvode*>(data);
        try {
            const double v = cvode->voltage->voltageAt(t);
            const double* state = N_VGetArrayPointer(y);
            double* rate = N_VGetArrayPointer(dydt);
            forwardDerivatives(cvode->parameters, v, state, rate);
            if (cvode->withIntegrals) {
                const double current = motorCurrent(cvode->parameters, v, state);
                rate[currentSquaredState] = current * current;
                rate[energyState] = v * current;
            }
            return 0;
        } catch (...) {
            // Exceptions must not cross CVODE's C frames.
            cvode->callbackFailure = std::current_exception();
            // A negative value tells CVODE that the failure is final; a positive one would make it
            // retry with a smaller step.
            return -1;
        }
    }

    static int jacobianOf(realtype t, N_Vector y, N_Vector, SUNMatrix matrix, void* data, N_Vector, N_Vector,
                          N_Vector) {
        auto* cvode = static_cast<Cvode*>(data);
        // Clears the columns of the two integrals too, which no later line writes.
        SUNMatZero(matrix);
        for (sunindextype row = 0; row < static_cast<sunindextype>(forwardStateCount); ++row) {
            for (sunindextype column = 0; column < static_cast<sunindextype>(forwardStateCount); ++column) {
                // The macro takes row and column and hides that SUNDIALS stores dense matrices by
                // column, while the array is row-major.
                SM_ELEMENT_D(matrix, row, column) =
                    cvode->jacobian[static_cast<std::size_t>(row) * forwardStateCount +
                                    static_cast<std::size_t>(column)];
            }
        }
        if (cvode->withIntegrals) {
            // The integrals feed back into nothing; only their rows are
            // not constant. V does not depend on the state.
            try {
                const double v = cvode->voltage->voltageAt(t);
                const double current = motorCurrent(cvode->parameters, v, N_VGetArrayPointer(y));
                for (std::size_t column = 0; column < forwardStateCount; ++column) {
                    const double dI = cvode->currentFromState[column];
                    if (dI == 0.0) continue;
                    const auto at = static_cast<sunindextype>(column);
                    // The chain rule on I^2, and below it on V I: for the full model with I = 3
                    // and V = 24, column stateI gets 6 and 24.
                    SM_ELEMENT_D(matrix, static_cast<sunindextype>(currentSquaredState), at) = 2.0 * current * dI;
                    SM_ELEMENT_D(matrix, static_cast<sunindextype>(energyState), at) = v * dI;
                }
            } catch (...) {
                cvode->callbackFailure = std::current_exception();
                return -1;
            }
        }
        return 0;
    }

    static void keepMessage(int code, const char*, const char* function, char* message, void* data) {
        auto* cvode = static_cast<Cvode*>(data);
        // A warning (CV_WARNING) is no reason for a failure, and says the
        // solver goes on; the first error is what stopped it.
        if (code < 0 && cvode->message.empty()) cvode->message = std::string(function) + ": " + message;
    }
};

ForwardSolver::ForwardSolver(const DriveParameters& parameters, VoltageSource& voltage, double t0,
                             const ForwardState& y0, SolverTolerances tolerances, bool withIntegrals)
    : cvode_(std::make_unique<Cvode>()) {
    Cvode& c = *cvode_;
    c.parameters = parameters;
    c.voltage = &voltage;
    c.jacobian = forwardJacobian(parameters);
    // Taken from the linear model so that the Jacobian's integral rows use the same dI/dy as
    // motorCurrent.
    c.currentFromState = linearForwardModel(parameters).currentFromState;
    c.withIntegrals = withIntegrals;
    require(SUNContext_Create(nullptr, &c.context) == 0, "context");
    const std::size_t states = forwardStateCount + (withIntegrals ? integralCount : 0);
    const auto count = static_cast<sunindextype>(states);
    c.y = N_VNew_Serial(count, c.context);
    c.interpolated = N_VNew_Serial(count, c.context);
    c.tolerances = N_VNew_Serial(count, c.context);
    require(c.y && c.interpolated && c.tolerances, "vectors");
    for (std::size_t index = 0; index < forwardStateCount; ++index) {
        N_VGetArrayPointer(c.y)[index] = y0[index];
        // The tolerance grows with the starting value but never falls below the given one: with
        // 1e-12, a state starting at 250 gets 2.5e-10 and one starting at 0 keeps 1e-12.
        N_VGetArrayPointer(c.tolerances)[index] = tolerances.absolute * std::max(1.0, std::abs(y0[index]));
    }
    // The integrals start at 0 and so have no magnitude to scale by. As part of y they take part
    // in CVODE's error control and can shorten its steps.
    for (std::size_t index = forwardStateCount; index < states; ++index) {
        N_VGetArrayPointer(c.y)[index] = 0.0;
        N_VGetArrayPointer(c.tolerances)[index] = tolerances.absolute;
    }
    // BDF stays stable on steps much longer than the motor's electrical time L / R, which may be
    // tiny beside the motion of the mass.
    c.memory = CVodeCreate(CV_BDF, c.context);
    require(c.memory != nullptr, "memory");
    // Set before the other calls, so that CVODE's errors are kept from here on instead of printed.
    require(CVodeSetErrHandlerFn(c.memory, &Cvode::keepMessage, &c) == CV_SUCCESS, "messages");
    require(CVodeInit(c.memory, &Cvode::rightHandSide, t0, c.y) == CV_SUCCESS, "init");
    require(CVodeSetUserData(c.memory, &c) == CV_SUCCESS, "user data");
    require(CVodeSVtolerances(c.memory, tolerances.relative, c.tolerances) == CV_SUCCESS, "tolerances");
    c.matrix = SUNDenseMatrix(count, count, c.context);
    c.linearSolver = SUNLinSol_Dense(c.y, c.matrix, c.context);
    require(c.matrix && c.linearSolver, "linear solver");
    require(CVodeSetLinearSolver(c.memory, c.linearSolver, c.matrix) == CV_SUCCESS, "linear solver");
    // CVODE accepts a Jacobian function only after a linear solver is attached, so this must
    // follow the call above.
    require(CVodeSetJacFn(c.memory, &Cvode::jacobianOf) == CV_SUCCESS, "Jacobian");
    // Tight tolerances take many small steps over a long interval.
    require(CVodeSetMaxNumSteps(c.memory, 1000000) == CV_SUCCESS, "step count");
}

// Defined here, where Cvode is a complete type, as unique_ptr needs to delete it.
ForwardSolver::~ForwardSolver() = default;

// The caller passes the time reached so far as from; CVODE keeps its own time, and from serves
// only the progress check and the messages.
double ForwardSolver::step(double from, double stop) {
    Cvode& c = *cvode_;
    // Each call may begin a new interval of the voltage: the stop keeps every
    // evaluation inside it.
    CVodeSetStopTime(c.memory, stop);
    realtype reached = from;
    const int outcome = CVode(c.memory, stop, c.y, &reached, CV_ONE_STEP);
    // Comes before the outcome test, so that the caller gets the voltage source's own exception
    // and not CVODE's report of a failed callback.
    if (c.callbackFailure) std::rethrow_exception(c.callbackFailure);
    if (outcome < 0) {
        throw UserError("the forward model could not be integrated from t = " + numberText(from) +
                        " to t = " + numberText(stop) + ": " +
                        (c.message.empty() ? "solver failure " + std::to_string(outcome) : c.message));
    }
    // Returning stop itself lets the caller compare times for equality.
    if (outcome == CV_TSTOP_RETURN) return stop;
    // Where t + h rounds to t CVODE only warns and goes on, standing still:
    // the caller would ask for the next step for ever.
    if (!(reached > from)) {
        throw UserError("the forward model could not be integrated from t = " + numberText(from) + " to t = " +
                        numberText(stop) + ": its steps became too short to advance t from " + numberText(reached));
    }
    return reached;
}

ForwardState ForwardSolver::state() const {
    ForwardState y{};
    for (std::size_t index = 0; index < forwardStateCount; ++index) y[index] = N_VGetArrayPointer(cvode_->y)[index];
    return y;
}

void ForwardSolver::restart(double t) {
    // Since y is passed back in whole, the integrals carry on from their present values. The time
    // t must be the one that y belongs to.
    require(CVodeReInit(cvode_->memory, t, cvode_->y) == CV_SUCCESS, "restart");
}

ForwardIntegrals ForwardSolver::integrals() const {
    // Without the integrals y has only 5 entries, and the indices below would lie past its end.
    if (!cvode_->withIntegrals) return {};
    const double* y = N_VGetArrayPointer(cvode_->y);
    return {y[currentSquaredState], y[energyState]};
}

ForwardState ForwardSolver::stateAt(double t) const {
    // Derivative order 0 is the solution itself. CVODE refuses a t outside its last step, and the
    // answer is then the state at that step's end. The vector written here is shared by all calls
    // on this solver.
    if (CVodeGetDky(cvode_->memory, t, 0, cvode_->interpolated) != CV_SUCCESS) return state();
    ForwardState y{};
    for (std::size_t index = 0; index < forwardStateCount; ++index) {
        y[index] = N_VGetArrayPointer(cvode_->interpolated)[index];
    }
    return y;
}

}  // namespace drive
