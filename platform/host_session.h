// A host for one block instance, doing what the platform does: it owns the
// block's record and everything that hangs from it, makes the sizes call
// through the host signature, provides what the declaration asks for, and
// makes method calls by flag through the MEX entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache_line_vector.h"
#include "mex_arrays.h"
#include "mex_entry.h"
#include "sfunction_record.h"

namespace platform {

using SizesVector = std::array<double, SFUNCTION_SIZES_SLOT_COUNT>;

struct SizesCallResult {
    std::optional<SizesVector> sizes;        // absent when the call raised an error
    std::optional<std::string> raisedError;  // text of mexErrMsgTxt, if any
};

// How far a batch of samples got: the outputs of samples [0, evaluated) are
// in place; when evaluated falls short of the batch, the next sample's call
// raised (raisedError) or left an error status (HostSession::errorStatus).
struct SampleEvaluation {
    size_t evaluated = 0;
    std::optional<std::string> raisedError;
};

class HostSession {
public:
    // modelName is the host's name for the S-function (normally the MEX
    // file's base name); dialogParams are owned by the session.
    HostSession(MexFunction entry, std::string modelName, std::vector<ArrayPtr> dialogParams);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Sizes call (flag 0) with the record's address in the host signature.
    // When it returns a SizesVector, the session has provided ports, signals
    // and real vectors of the declared counts (at least one element each).
    // Throws std::runtime_error when the entry returns normally but without a
    // real double result of 40 elements in plhs[0].
    SizesCallResult initializeSizes();

    // Method call by flag through the MEX entry (nlhs -1, record in plhs[1]).
    // Returns the text of mexErrMsgTxt should the entry raise one.
    std::optional<std::string> methodCall(double flag);

    // The flags of the two calls that a solver makes at every step.
    static constexpr double derivativesFlag = 106;
    static constexpr double outputsFlag = 104;

    // Each returns what methodCall returns (callers may ignore it).
    std::optional<std::string> initializeSampleTimes() { return methodCall(101); }
    std::optional<std::string> derivatives() { return methodCall(derivativesFlag); }
    std::optional<std::string> outputs() { return methodCall(outputsFlag); }
    // The platform ends a simulation through the record's mdlTerminate slot
    // (nothing happens while the slot is null). The slot runs inside an entry
    // call, so its mxCalloc memory is released and a mexErrMsgTxt in it comes
    // back as the returned text instead of aborting the process.
    std::optional<std::string> terminate();

    // Element 0 of input ports 0..5 (of those that exist) and of output port 0.
    void setInputs(const std::array<double, 6>& values);
    double output() const;  // throws std::logic_error when there is no output port

    // What a fixed-step solver does at each of its steps, for a run of
    // samples in a row: the inputs of sample k, the derivatives (flag 106),
    // the outputs (flag 104), and outputs[k] = element 0 of output port 0.
    // One error exit serves the whole run (callEntryBatch); the first call
    // that raises or leaves an error status ends it. outputs needs `count`
    // elements. Throws std::logic_error like output().
    SampleEvaluation evaluateSamples(const std::array<double, 6>* inputs, double* outputs, size_t count);

    // The root record's error status: null while no error stands.
    const char* errorStatus() const { return record_.errorStatus; }
    uint32_t statusFlags() const { return hostInfo_.statusFlags; }

    SFunctionRecord& record() { return record_; }
    HostInfo& hostInfo() { return hostInfo_; }
    PortMethods& portMethods() { return portMethods_; }

private:
    void requireOutputPort() const;  // throws std::logic_error when there is none
    static int32_t registerInputs(void* session, int32_t count);
    static int32_t registerOutputs(void* session, int32_t count);
    void provideDeclaredStorage();

    MexFunction entry_;
    std::string modelName_;
    std::vector<ArrayPtr> dialogParams_;
    std::vector<const mxArray*> dialogParamHandles_;
    SFunctionRecord record_{};
    HostInfo hostInfo_{};
    PortMethods portMethods_{};
    std::vector<InputPortRecord> inputPorts_;
    std::vector<OutputPortRecord> outputPorts_;
    // One heap buffer per port, so that AddressSanitizer sees a read past a
    // port's last element. What is written at every sample has cache lines
    // of its own, so that sessions on several threads do not slow each
    // other down.
    std::vector<CacheLineVector<double>> inputValues_;
    std::vector<std::vector<const double*>> inputPointers_;
    std::vector<CacheLineVector<double>> outputValues_;
    CacheLineVector<double> stateDerivatives_;
    CacheLineVector<double> realWork_;
    std::vector<double> sampleTimes_;
    std::vector<double> offsetTimes_;
    ArrayPtr emptyArray_;  // prhs[0..2] of a method call
    // prhs[3] of a method call: the two flags of every sample each in an
    // array of its own that is never written, and one for the others.
    ArrayPtr derivativesFlagArray_;
    ArrayPtr outputsFlagArray_;
    ArrayPtr flagArray_;
    double* flagValue_ = nullptr;
    const mxArray* flagArrayFor(double flag);
};

// The sizes call as a user makes it at the command line:
// sizes = Pelmarostivkane([], [], [], 0, p1, ..., pn).
// Throws std::runtime_error like HostSession::initializeSizes.
SizesCallResult commandLineSizes(MexFunction entry, const std::vector<const mxArray*>& params);

}  // namespace platform
