/*
 * Hosts one S-function block and drives it through its MEX entry. The constructor wires the record
 * to storage and callbacks inside the session, and the sizes call hands the block that record's
 * address. While that call runs, the register callbacks size the port lists, and after it succeeds
 * the declared counts decide which signal and work buffers are allocated. Setting inputs and
 * reading the output therefore need a successful sizes call first. Single method calls each get an
 * error exit of their own, whereas a batch of samples runs its loop inside one.
 */
#include "host_session.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

constexpr uint32_t statusNoError = 0x1000u;
constexpr int sizesResultLength = SFUNCTION_SIZES_SLOT_COUNT;

// The sizes vector from an entry's left-hand result, which it then frees.
SizesVector takeSizes(mxArray* result) {
    // Ownership is taken before the checks, so the throw below frees the result too.
    ArrayPtr owned(result);
    // The null test must come first, because the array queries abort on a null array. A sparse
    // result is refused since its storage holds only the stored entries: a sparse 40 by 1 array
    // with 3 entries has 3 values, and copying 40 would run past them. Only the element count is
    // compared, so a row and a column both pass.
    if (owned == nullptr || !mxIsDouble(owned.get()) || mxIsSparse(owned.get()) ||
        mxGetNumberOfElements(owned.get()) != static_cast<size_t>(sizesResultLength)) {
        throw std::runtime_error("the sizes call returned no real double vector of " +
                                 std::to_string(sizesResultLength) + " elements");
    }
    SizesVector sizes{};
    const double* values = mxGetPr(owned.get());
    std::copy(values, values + sizesResultLength, sizes.begin());
    return sizes;
}

// Exactly one member of the result is set: the error text when the entry raised, the sizes
// otherwise. A normal return with an unusable array is neither, and leaves through the exception
// of takeSizes.
SizesCallResult sizesCall(MexFunction entry, const mxArray* prhs[], int nrhs) {
    mxArray* plhs[2] = {nullptr, nullptr};
    EntryOutcome outcome = callEntry(entry, 1, plhs, nrhs, prhs);
    if (outcome.raisedError) {
        destroyArray(plhs[0]);  // normally already null: callEntry drops a failed call's outputs
        return SizesCallResult{std::nullopt, std::move(outcome.raisedError)};
    }
    return SizesCallResult{takeSizes(plhs[0]), std::nullopt};
}

// A declared count of 0 or below still gets one element, so a buffer's data() is never null and
// element 0 can be read or written without looking at the width.
size_t atLeastOne(int32_t count) { return count < 1 ? 1 : static_cast<size_t>(count); }

// Runs the record's mdlTerminate slot as an entry call; the record travels
// in plhs[1] as in a method call.
void terminateThroughSlot(int, mxArray* plhs[], int, const mxArray*[]) {
    // The cast undoes the one made in terminate(), which has also checked that the slot is not
    // null.
    SFunctionRecord* record = reinterpret_cast<SFunctionRecord*>(plhs[1]);
    record->mdlTerminate(record);
}

// The loop of evaluateSamples, run inside one error exit. A raised error
// leaves it by siglongjmp, so its frame holds only plain values and
// pointers, and its progress lives in the batch, outside that frame.
struct SampleRun {
    MexFunction entry;
    const mxArray** prhs;  // four arguments; prhs[3] is the flag
    const mxArray* derivativesFlag;
    const mxArray* outputsFlag;
    SFunctionRecord* record;
    double* const* inputSlots;  // element 0 of each input port, at most six
    size_t inputSlotCount;
    const double* outputSlot;
    const std::array<double, 6>* inputs;
    double* outputs;
    size_t count;
    // Samples completed so far, and also the index of the one being worked on. It grows only after
    // that sample's output is stored, so outputs[0, done) are valid wherever the run stops.
    size_t done;
};

// The batch counterpart of HostSession::methodCall. A raised error does not come back here but
// leaves runSamples altogether, so false means only that an error status stands after the call.
// The status is not cleared beforehand.
bool methodCallInBatch(SampleRun& run, const mxArray* flag) {
    run.prhs[3] = flag;
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(run.record)};
    batchedEntryCall(run.entry, -1, plhs, 4, run.prhs);
    if (plhs[0] != nullptr) {
        destroyArray(plhs[0]);  // a method call has no result; do not keep one
    }
    return run.record->errorStatus == nullptr;
}

void runSamples(void* context) {
    SampleRun& run = *static_cast<SampleRun*>(context);
    for (; run.done < run.count; ++run.done) {
        const std::array<double, 6>& values = run.inputs[run.done];
        for (size_t port = 0; port < run.inputSlotCount; ++port) {
            *run.inputSlots[port] = values[port];
        }
        // The derivatives come first, and the outputs call is skipped when they fail. Returning
        // here leaves `done` at the failing sample: if the outputs call of sample 2 leaves a
        // status, done is 2 and outputs[0] and outputs[1] are in place.
        if (!methodCallInBatch(run, run.derivativesFlag) || !methodCallInBatch(run, run.outputsFlag)) {
            return;
        }
        run.outputs[run.done] = *run.outputSlot;
    }
}

}  // namespace

HostSession::HostSession(MexFunction entry, std::string modelName, std::vector<ArrayPtr> dialogParams)
    : entry_(entry), modelName_(std::move(modelName)), dialogParams_(std::move(dialogParams)) {
    // The handles borrow from dialogParams_, which keeps the arrays alive as long as the record
    // points at them.
    dialogParamHandles_.reserve(dialogParams_.size());
    for (const ArrayPtr& param : dialogParams_) {
        dialogParamHandles_.push_back(param.get());
    }
    emptyArray_ = makeEmptyDouble();
    derivativesFlagArray_ = makeDoubleScalar(derivativesFlag);
    outputsFlagArray_ = makeDoubleScalar(outputsFlag);
    flagArray_ = makeDoubleScalar(0.0);
    flagValue_ = mxGetPr(flagArray_.get());

    hostInfo_.callMode = 0;
    hostInfo_.statusFlags = statusNoError;

    // From here on the record holds addresses of this object's own members, which is why a session
    // must stay where it was built and cannot be copied.
    record_.modelName = modelName_.c_str();
    record_.path = modelName_.c_str();
    record_.root = &record_;
    record_.errorStatus = nullptr;
    record_.hostInfo = &hostInfo_;
    record_.portMethods = &portMethods_;
    record_.dialogParamCount = static_cast<int32_t>(dialogParamHandles_.size());
    record_.dialogParams = dialogParamHandles_.empty() ? nullptr : dialogParamHandles_.data();
    record_.registerInputPorts = &HostSession::registerInputs;
    // The callbacks are static functions; this pointer comes back as their first argument and
    // leads them to the session.
    record_.registerInputPortsArg = this;
    record_.registerOutputPorts = &HostSession::registerOutputs;
    record_.registerOutputPortsArg = this;
    record_.hostExtension = nullptr;
}

// Returns 1 when the count is accepted and 0 when it is negative, in which case nothing changes.
// Zero is accepted and leaves the port pointer null. Registering again replaces the list with
// blank records, so widths must be set after this call, and before provideDeclaredStorage reads
// them.
int32_t HostSession::registerInputs(void* session, int32_t count) {
    if (count < 0) {
        return 0;
    }
    HostSession& self = *static_cast<HostSession*>(session);
    slot(&self.record_, SizesSlot::inputPortCount) = count;
    self.inputPorts_.assign(static_cast<size_t>(count), InputPortRecord{});
    self.record_.inputPorts = self.inputPorts_.empty() ? nullptr : self.inputPorts_.data();
    return 1;
}

// Follows the same contract as registerInputs, for the output ports.
int32_t HostSession::registerOutputs(void* session, int32_t count) {
    if (count < 0) {
        return 0;
    }
    HostSession& self = *static_cast<HostSession*>(session);
    slot(&self.record_, SizesSlot::outputPortCount) = count;
    self.outputPorts_.assign(static_cast<size_t>(count), OutputPortRecord{});
    self.record_.outputPorts = self.outputPorts_.empty() ? nullptr : self.outputPorts_.data();
    return 1;
}

SizesCallResult HostSession::initializeSizes() {
    // A double holds only 53 bits exactly, so the address travels as two 32-bit halves. Each is
    // passed as a signed number: 0x00007f1280000000 gives low = -2147483648 and high = 32530, and
    // the receiver must put the bit patterns back together.
    const auto address = reinterpret_cast<std::uintptr_t>(&record_);
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(address & 0xffffffffu));
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(address >> 32));
    ArrayPtr empty = makeEmptyDouble();
    ArrayPtr signature = makeDoubleMatrix(3, 1, {static_cast<double>(low), static_cast<double>(high),
                                                 static_cast<double>(SFUNCTION_STRUCT_VERSION)});
    ArrayPtr flag = makeDoubleScalar(0.0);
    const mxArray* prhs[4] = {empty.get(), signature.get(), empty.get(), flag.get()};
    SizesCallResult result = sizesCall(entry_, prhs, 4);
    // Storage depends on the counts declared during the call, so it is made only once the call has
    // succeeded.
    if (result.sizes) {
        provideDeclaredStorage();
    }
    return result;
}

// Allocates zeroed buffers for the declared counts and points the record at them. Running it again
// replaces the buffers, and each pointer set here is then renewed, so an address taken earlier
// must not be kept.
void HostSession::provideDeclaredStorage() {
    inputValues_.assign(inputPorts_.size(), {});
    inputPointers_.assign(inputPorts_.size(), {});
    for (size_t port = 0; port < inputPorts_.size(); ++port) {
        CacheLineVector<double>& values = inputValues_[port];
        std::vector<const double*>& pointers = inputPointers_[port];
        values.assign(atLeastOne(inputPorts_[port].width), 0.0);
        pointers.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // An input port is read through one pointer per element, unlike an output port, whose
            // signal is a single contiguous buffer. The values have their final size before their
            // addresses are taken.
            pointers[i] = &values[i];
        }
        inputPorts_[port].signalPtrs = pointers.data();
    }
    outputValues_.assign(outputPorts_.size(), {});
    for (size_t port = 0; port < outputPorts_.size(); ++port) {
        outputValues_[port].assign(atLeastOne(outputPorts_[port].width), 0.0);
        outputPorts_[port].signal = outputValues_[port].data();
    }
    stateDerivatives_.assign(atLeastOne(slot(&record_, SizesSlot::contStateCount)), 0.0);
    realWork_.assign(atLeastOne(slot(&record_, SizesSlot::realWorkCount)), 0.0);
    const size_t sampleTimeCount = atLeastOne(slot(&record_, SizesSlot::sampleTimeCount));
    sampleTimes_.assign(sampleTimeCount, 0.0);
    offsetTimes_.assign(sampleTimeCount, 0.0);
    record_.stateDerivatives = stateDerivatives_.data();
    record_.realWork = realWork_.data();
    record_.sampleTimes = sampleTimes_.data();
    record_.offsetTimes = offsetTimes_.data();
}

// The shared array is overwritten for flags other than the two per-sample ones, so the returned
// handle carries its flag only until the next such request.
const mxArray* HostSession::flagArrayFor(double flag) {
    if (flag == derivativesFlag) return derivativesFlagArray_.get();
    if (flag == outputsFlag) return outputsFlagArray_.get();
    *flagValue_ = flag;
    return flagArray_.get();
}

// The returned text covers raised errors only. A block that reports failure through the record
// returns normally, so callers have to look at errorStatus() as well.
std::optional<std::string> HostSession::methodCall(double flag) {
    const mxArray* prhs[4] = {emptyArray_.get(), emptyArray_.get(), emptyArray_.get(), flagArrayFor(flag)};
    // The second slot carries the record disguised as an array; it must never be passed to
    // destroyArray.
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&record_)};
    EntryOutcome outcome = callEntry(entry_, -1, plhs, 4, prhs);
    if (plhs[0] != nullptr) {
        destroyArray(plhs[0]);  // a method call has no result; do not keep one
    }
    return std::move(outcome.raisedError);
}

std::optional<std::string> HostSession::terminate() {
    if (record_.mdlTerminate == nullptr) {
        return std::nullopt;
    }
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&record_)};
    return std::move(callEntry(&terminateThroughSlot, -1, plhs, 0, nullptr).raisedError);
}

// Inputs without a port are dropped and ports past the sixth keep their values: with 4 ports,
// values[4] and values[5] go unused. Before a successful sizes call there are no buffers and
// nothing is written.
void HostSession::setInputs(const std::array<double, 6>& values) {
    const size_t ports = std::min(values.size(), inputValues_.size());
    for (size_t port = 0; port < ports; ++port) {
        inputValues_[port][0] = values[port];
    }
}

// Tests the buffers, not the port records: the records exist as soon as the block registers them,
// the buffers only after the sizes call has succeeded.
void HostSession::requireOutputPort() const {
    if (outputValues_.empty()) {
        throw std::logic_error("the block has no output port (or the sizes call has not succeeded)");
    }
}

double HostSession::output() const {
    requireOutputPort();
    return outputValues_[0][0];
}

SampleEvaluation HostSession::evaluateSamples(const std::array<double, 6>* inputs, double* outputs, size_t count) {
    requireOutputPort();
    std::array<double*, 6> inputSlots{};
    const size_t ports = std::min(inputSlots.size(), inputValues_.size());
    // The element addresses are looked up once here, so that the loop inside the error exit works
    // on plain pointers.
    for (size_t port = 0; port < ports; ++port) {
        inputSlots[port] = &inputValues_[port][0];
    }
    const mxArray* prhs[4] = {emptyArray_.get(), emptyArray_.get(), emptyArray_.get(), nullptr};
    SampleRun run{entry_,  prhs,    derivativesFlagArray_.get(), outputsFlagArray_.get(), &record_,
                  inputSlots.data(), ports, &outputValues_[0][0], inputs, outputs, count, 0};
    EntryOutcome outcome = callEntryBatch(&runSamples, &run);
    return SampleEvaluation{run.done, std::move(outcome.raisedError)};
}

// There is no session and no record here: an empty array stands where the host signature would be.
// The parameters are borrowed and follow the flag, so two of them make nrhs 6.
SizesCallResult commandLineSizes(MexFunction entry, const std::vector<const mxArray*>& params) {
    ArrayPtr empty = makeEmptyDouble();
    ArrayPtr flag = makeDoubleScalar(0.0);
    std::vector<const mxArray*> prhs = {empty.get(), empty.get(), empty.get(), flag.get()};
    prhs.insert(prhs.end(), params.begin(), params.end());
    return sizesCall(entry, prhs.data(), static_cast<int>(prhs.size()));
}

}  // namespace platform
