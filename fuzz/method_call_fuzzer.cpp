// A host session of the block after its sizes call, then a sequence of
// method calls with any flag, port, declaration flags and any mix of empty
// and filled method slots: every call reports the flag's text or leaves the
// error status alone, calls exactly the slot that the flag names with the
// host's arguments, and changes the record only where the flag allows. V is
// judged against the grouping written out in the oracle, not the block's
// own formula.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_oracle.h"
#include "entry.h"
#include "fuzz_check.h"
#include "generated_array.h"
#include "host_session.h"
#include "method_recorders.h"
#include "record_snapshot.h"

namespace {

using namespace fuzz;
using platform::ArrayClass;

constexpr const char* blockName = "Pelmarostivkane";
constexpr int maxCalls = 48;

// The pointers in facts lead into the elements of arrays, so arrays must not grow once they are
// taken. Moving the struct keeps them valid, because the vector hands over its buffer.
struct Parameters {
    std::vector<GeneratedArray> arrays;
    std::vector<const ArrayFacts*> facts;
};

GeneratedArray drawPassingScalar(FuzzedDataProvider& input) {
    GeneratedArray array = drawScalarBiased(input);
    // Without std::move the conditional would try to copy the array. A draw that fails the rule is
    // replaced by a double scalar, not retried, so the cost stays bounded.
    return passesScalarRule(array.facts) ? std::move(array) : doubleScalar(drawDouble(input));
}

Parameters drawParameters(FuzzedDataProvider& input, bool passing, size_t count) {
    Parameters result;
    for (size_t position = 0; position < count; ++position) {
        if (!passing) {
            result.arrays.push_back(drawScalarBiased(input));
        } else if (position + 1 < dialogParameters) {
            result.arrays.push_back(drawPassingScalar(input));
        } else {
            const double value = drawDouble(input);
            // From the last dialog parameter on, the value is made finite: NaN or an infinity
            // becomes 0.5.
            result.arrays.push_back(doubleScalar(std::isfinite(value) ? value : 0.5));
        }
    }
    for (const GeneratedArray& array : result.arrays) result.facts.push_back(&array.facts);
    return result;
}

// The block's own methods as placed by the sizes call, kept to put back.
struct BlockSlots {
    SFunctionPlainMethod derivatives;
    SFunctionPlainMethod checkParameters;
};

// drawFill casts 0, 1 or 2 to these values, so block has to stay last: slots without a block
// method draw only 0 or 1.
enum class Fill { empty, recorder, block };

Fill drawFill(FuzzedDataProvider& input, bool blockMethodExists) {
    const int choice = input.ConsumeIntegralInRange(0, blockMethodExists ? 2 : 1);
    return static_cast<Fill>(choice);
}

// Method is deduced from both slot and recorder, so callers wrap the recorder in the slot's own
// type to make the two agree.
template <class Method>
void fillSlot(FuzzedDataProvider& input, Method& slot, Method recorder) {
    slot = drawFill(input, false) == Fill::empty ? nullptr : recorder;
}

void fillWidthSlot(FuzzedDataProvider& input, SFunctionPortIntMethod& slot, bool dimsMode,
                   SFunctionPortIntMethod widthRecorder, SFunctionPortIntMethod dimsRecorder) {
    // The slot holds a method of the kind the declaration flags announce.
    slot = drawFill(input, false) == Fill::empty ? nullptr : (dimsMode ? dimsRecorder : widthRecorder);
}

void drawSlots(FuzzedDataProvider& input, SFunctionRecord& r, const BlockSlots& block) {
    using S = MethodSlot;
    // This slot and the next can get the block's own method back after an earlier round replaced
    // it; the other slots end up either empty or with a recorder.
    switch (drawFill(input, true)) {
    case Fill::empty: r.mdlDerivatives = nullptr; break;
    case Fill::recorder: r.mdlDerivatives = plainRecorder<S::derivatives>; break;
    case Fill::block: r.mdlDerivatives = block.derivatives; break;
    }
    switch (drawFill(input, true)) {
    case Fill::empty: r.mdlCheckParameters = nullptr; break;
    case Fill::recorder: r.mdlCheckParameters = plainRecorder<S::checkParameters>; break;
    case Fill::block: r.mdlCheckParameters = block.checkParameters; break;
    }
    fillSlot(input, r.mdlSetWorkWidths, SFunctionPlainMethod{plainRecorder<S::workWidths>});
    fillSlot(input, r.mdlSetInputPortDataType, SFunctionPortIntMethod{portIntRecorder<S::inputDataType>});
    fillSlot(input, r.mdlSetOutputPortDataType, SFunctionPortIntMethod{portIntRecorder<S::outputDataType>});
    fillSlot(input, r.mdlSetInputPortComplexSignal, SFunctionPortIntMethod{portIntRecorder<S::inputComplex>});
    fillSlot(input, r.mdlSetOutputPortComplexSignal, SFunctionPortIntMethod{portIntRecorder<S::outputComplex>});
    fillSlot(input, r.mdlSetInputPortSampleTime,
             SFunctionPortSampleTimeMethod{sampleTimeRecorder<S::inputSampleTime>});
    fillSlot(input, r.mdlSetOutputPortSampleTime,
             SFunctionPortSampleTimeMethod{sampleTimeRecorder<S::outputSampleTime>});
    // Read after mutateHostState has had its turn, so the recorders fit the flags that the coming
    // call will see. Both kinds share one slot type, and the compiler would not notice a mix-up.
    const bool dimsMode = (slot(&r, SizesSlot::declFlags) & declFlagPortDimsInfo) != 0;
    fillWidthSlot(input, r.mdlSetInputPortWidth, dimsMode, portIntRecorder<S::inputWidth>,
                  dimsRecorderInWidthSlot<S::inputDims>());
    fillWidthSlot(input, r.mdlSetOutputPortWidth, dimsMode, portIntRecorder<S::outputWidth>,
                  dimsRecorderInWidthSlot<S::outputDims>());
    PortMethods& p = *r.portMethods;
    fillSlot(input, p.mdlSetInputPortFrameData, SFunctionPortIntMethod{portIntRecorder<S::frameData>});
    fillSlot(input, p.mdlSetDefaultPortDimensionInfo, SFunctionPlainMethod{plainRecorder<S::defaultDims>});
    fillSlot(input, p.mdlSetDefaultPortDataTypes, SFunctionPlainMethod{plainRecorder<S::defaultDataTypes>});
    fillSlot(input, p.mdlSetDefaultPortComplexSignals, SFunctionPlainMethod{plainRecorder<S::defaultComplex>});
    fillSlot(input, p.mdlInitializePropagationPass, SFunctionPortMethod{portRecorder<S::propagation>});
}

// A host that changes the declaration flags also changes what its width
// slots hold: a filled slot keeps a method of the kind the mode announces.
void matchWidthSlotsToMode(SFunctionRecord& r) {
    using S = MethodSlot;
    // Needed when the flags changed but drawSlots did not run: a slot filled with the width
    // recorder then gets the dims recorder, or the other way round. An empty slot stays empty.
    const bool dimsMode = (slot(&r, SizesSlot::declFlags) & declFlagPortDimsInfo) != 0;
    if (r.mdlSetInputPortWidth != nullptr) {
        r.mdlSetInputPortWidth = dimsMode ? dimsRecorderInWidthSlot<S::inputDims>() : portIntRecorder<S::inputWidth>;
    }
    if (r.mdlSetOutputPortWidth != nullptr) {
        r.mdlSetOutputPortWidth =
            dimsMode ? dimsRecorderInWidthSlot<S::outputDims>() : portIntRecorder<S::outputWidth>;
    }
}

int32_t drawPort(FuzzedDataProvider& input) {
    // One branch stays close to the six input ports, 0 to 5, with values just outside on both
    // sides; the other gives any 32-bit number.
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 6) : input.ConsumeIntegral<int32_t>();
}

// Whether the slot that a flag names holds a method, judged on the record
// as it is before the call; the width slots count only in their mode.
bool slotFilled(const SFunctionRecord& r, MethodSlot which) {
    const bool dimsMode = (r.sizes[static_cast<int>(SizesSlot::declFlags)] & declFlagPortDimsInfo) != 0;
    const PortMethods& p = *r.portMethods;
    using S = MethodSlot;
    // Width and dims share one pointer, so with the dims bit set a filled input slot counts for
    // inputDims and not for inputWidth, and the reverse without it.
    switch (which) {
    case S::derivatives: return r.mdlDerivatives != nullptr;
    case S::workWidths: return r.mdlSetWorkWidths != nullptr;
    case S::checkParameters: return r.mdlCheckParameters != nullptr;
    case S::inputDataType: return r.mdlSetInputPortDataType != nullptr;
    case S::outputDataType: return r.mdlSetOutputPortDataType != nullptr;
    case S::inputWidth: return !dimsMode && r.mdlSetInputPortWidth != nullptr;
    case S::outputWidth: return !dimsMode && r.mdlSetOutputPortWidth != nullptr;
    case S::inputComplex: return r.mdlSetInputPortComplexSignal != nullptr;
    case S::outputComplex: return r.mdlSetOutputPortComplexSignal != nullptr;
    case S::inputSampleTime: return r.mdlSetInputPortSampleTime != nullptr;
    case S::outputSampleTime: return r.mdlSetOutputPortSampleTime != nullptr;
    case S::inputDims: return dimsMode && r.mdlSetInputPortWidth != nullptr;
    case S::outputDims: return dimsMode && r.mdlSetOutputPortWidth != nullptr;
    case S::frameData: return p.mdlSetInputPortFrameData != nullptr;
    case S::defaultDims: return p.mdlSetDefaultPortDimensionInfo != nullptr;
    case S::defaultDataTypes: return p.mdlSetDefaultPortDataTypes != nullptr;
    case S::defaultComplex: return p.mdlSetDefaultPortComplexSignals != nullptr;
    case S::propagation: return p.mdlInitializePropagationPass != nullptr;
    case S::none: return false;
    }
    return false;
}

// The call the host's method must have received for a filled slot.
RecordedCall expectedCall(SFunctionRecord& r, MethodSlot which) {
    // Built before the call from the host's arguments. Fields that the method does not receive
    // keep their defaults, so sameCall also catches an argument recorded where none is due.
    RecordedCall call{which, &r};
    using S = MethodSlot;
    if (which == S::workWidths || which == S::checkParameters || which == S::defaultDims ||
        which == S::defaultDataTypes || which == S::defaultComplex) {
        return call;
    }
    call.port = slot(&r, SizesSlot::callIntArg);
    if (which == S::inputSampleTime || which == S::outputSampleTime) {
        call.sampleTime = r.hostInfo->portSampleTimeArg;
        call.offsetTime = r.hostInfo->portOffsetTimeArg;
    } else if (which == S::inputDims || which == S::outputDims) {
        call.dims = r.hostInfo->portDimsArg;
    } else if (which != S::propagation) {
        call.value = r.hostInfo->portIntArg;
    }
    return call;
}

bool sameCall(const RecordedCall& a, const RecordedCall& b) {
    // Times are compared as bits, so a NaN equals the same NaN and 0.0 differs from -0.0.
    return a.slot == b.slot && a.record == b.record && a.port == b.port && a.value == b.value &&
           a.dims == b.dims && std::bit_cast<uint64_t>(a.sampleTime) == std::bit_cast<uint64_t>(b.sampleTime) &&
           std::bit_cast<uint64_t>(a.offsetTime) == std::bit_cast<uint64_t>(b.offsetTime);
}

// Works from the inputs as they were before the call, so nothing the block writes can leak into
// the expectation. At least eleven parameter facts are needed; the entry point returns early when
// the count is not dialogParameters.
double expectedVoltageOf(const Parameters& parameters, const RecordSnapshot& before) {
    std::array<double, 11> p;
    for (size_t position = 0; position < p.size(); ++position) p[position] = parameters.facts[position]->firstElement();
    std::array<double, 6> u;
    for (int port = 0; port < 6; ++port) u[port] = std::bit_cast<double>(before.inputValues[port]);
    return expectedVoltage(p, u);
}

void mutateHostState(FuzzedDataProvider& input, platform::HostSession& session) {
    SFunctionRecord& r = session.record();
    // Each bit changes one group of host state on its own. A group whose bit is clear keeps what
    // earlier calls left, so state builds up over the session.
    const auto what = input.ConsumeIntegral<uint8_t>();
    if (what & 0x01) slot(&r, SizesSlot::callIntArg) = drawPort(input);
    if (what & 0x02) {
        slot(&r, SizesSlot::declFlags) = input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 3)
                                                              : input.ConsumeIntegral<int32_t>();
    }
    if (what & 0x04) {
        HostInfo& host = session.hostInfo();
        host.portIntArg = drawPort(input);
        host.portDimsArg = reinterpret_cast<void*>(input.ConsumeIntegral<uintptr_t>());  // never followed
        host.portSampleTimeArg = drawDouble(input);
        host.portOffsetTimeArg = drawDouble(input);
    }
    if (what & 0x08) {
        std::array<double, 6> inputs{};
        for (double& value : inputs) value = drawDouble(input);
        session.setInputs(inputs);
    }
    if (what & 0x10) {
        // Puts drawn values into the fields that the block may write, so that a missing write
        // shows in the comparison. A sample time that already was 0 would hide a call that did not
        // clear it.
        r.realWork[0] = drawDouble(input);
        r.outputPorts[0].signal[0] = drawDouble(input);
        r.stateDerivatives[0] = drawDouble(input);
        r.sampleTimes[0] = drawDouble(input);
        r.offsetTimes[0] = drawDouble(input);
    }
    if (what & 0x20) {
        // A standing error must survive calls that report nothing; the literal lives as long as
        // the program, so the pointer stays valid across calls.
        r.errorStatus = input.ConsumeBool() ? nullptr : "an error that stands already";
        session.hostInfo().statusFlags = input.ConsumeIntegral<uint32_t>();
    }
}

void checkOneCall(FuzzedDataProvider& input, platform::HostSession& session, const Parameters& parameters,
                  const BlockSlots& block) {
    // Predicts the result from the record as it stands, makes one call, then compares the record
    // and the recorded calls. The session has to be past a sizes call that passed.
    SFunctionRecord& r = session.record();
    const GeneratedArray flag = drawFlagArray(input);
    const int32_t flagValue = expectedFlag(flag.facts.firstElement());
    const FlagRule rule = ruleFor(flagValue);
    // The left-hand count is negative in both branches, and plhs[1] carries the record itself
    // instead of a result.
    const int nlhs = input.ConsumeBool() ? -1 : input.ConsumeIntegralInRange(INT_MIN, -1);

    // This, the wanted call and the snapshot must be taken before the entry call, which may change
    // the record.
    const bool filled = slotFilled(r, rule.slot);
    // The block's own parameter check passes quietly: the parameters passed the sizes call.
    const bool blockMethodInSlot =
        rule.slot == MethodSlot::checkParameters && r.mdlCheckParameters == block.checkParameters;
    const RecordedCall wanted = expectedCall(r, rule.slot);
    const RecordSnapshot before = RecordSnapshot::of(r);

    platform::ArrayPtr empty = platform::makeEmptyDouble();
    const mxArray* prhs[4] = {empty.get(), empty.get(), empty.get(), flag.array.get()};
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&r)};
    // The recorders share this list, so calls from an earlier round would be counted again.
    recordedCalls().clear();
    const platform::EntryOutcome outcome = platform::callEntry(mexFunction, nlhs, plhs, 4, prhs);

    FUZZ_CHECK(!outcome.raisedError, "flag %d raised \"%s\"", flagValue, outcome.raisedError->c_str());
    FUZZ_CHECK(plhs[0] == nullptr && plhs[1] == reinterpret_cast<mxArray*>(&r),
               "flag %d changed the left-hand arguments", flagValue);
    FUZZ_CHECK(platform::liveCallocBytes() == 0, "flag %d left mxCalloc memory", flagValue);

    // Starts as a copy of the old state; each effect below edits only the fields it may change, so
    // any other difference in the snapshot fails.
    RecordSnapshot expected = before;
    std::optional<double> expectedV;
    const char* expectedText = nullptr;
    bool expectRecordedCall = false;
    switch (rule.effect) {
    case FlagEffect::text: expectedText = rule.text; break;
    case FlagEffect::sampleTimes:
        expected.sampleTime = 0;
        expected.offsetTime = 0;
        break;
    case FlagEffect::outputs: expected.output = before.realWork; break;
    case FlagEffect::derivatives:
        if (!filled) {
            expectedText = rule.text;
        } else {
            // Any filled slot leads to the same expectation: V goes to the work value and the
            // derivative to 0. A recorder in this slot must not be called, as expectRecordedCall
            // stays false.
            expectedV = expectedVoltageOf(parameters, before);
            expected.realWork = std::bit_cast<uint64_t>(*expectedV);
            expected.stateDerivative = 0;
        }
        break;
    case FlagEffect::nothing: break;
    case FlagEffect::slotCall:
        if (!filled) {
            expectedText = rule.text;
        } else {
            // The block's own check leaves no entry among the recorded calls, so then the list
            // must stay empty.
            expectRecordedCall = !blockMethodInSlot;
        }
        break;
    }
    if (expectedText != nullptr) {
        FUZZ_CHECK(r.errorStatus != nullptr && std::string(r.errorStatus) == expectedText,
                   "flag %d (from %.17g): error status %s, not \"%s\"", flagValue, flag.facts.firstElement(),
                   quoted(r.errorStatus).c_str(), expectedText);
        // The text's address is the block's choice, so the content is compared and the pointer
        // then adopted. Reporting must also clear noErrorBit and leave the other status bits.
        expected.setErrorStatus(r.errorStatus);
        expected.setStatusFlags(before.statusFlags() & ~noErrorBit);
    }
    // A NaN is any NaN: which operand's payload survives is the compiler's choice.
    if (expectedV && std::isnan(*expectedV) && std::isnan(r.realWork[0])) {
        expected.realWork = std::bit_cast<uint64_t>(r.realWork[0]);
    }
    const std::string difference = expected.firstDifference(RecordSnapshot::of(r));
    FUZZ_CHECK(difference.empty(), "flag %d (from %.17g) changed %s", flagValue, flag.facts.firstElement(),
               difference.c_str());

    const std::vector<RecordedCall>& calls = recordedCalls();
    if (expectRecordedCall) {
        FUZZ_CHECK(calls.size() == 1 && sameCall(calls[0], wanted),
                   "flag %d: %zu host method calls, not the one of slot %d with the host's arguments",
                   flagValue, calls.size(), static_cast<int>(rule.slot));
    } else {
        FUZZ_CHECK(calls.empty(), "flag %d called host method %d", flagValue, static_cast<int>(calls[0].slot));
    }
}

}  // namespace

// Runs one session: draws a name and parameters, makes the sizes call, and goes on to method calls
// only when name, count and values all passed. The earlier returns end runs that the sizes call
// has already settled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);

    std::string modelName = blockName;
    if (input.ConsumeIntegralInRange(0, 15) == 0) modelName = input.ConsumeRandomLengthString(300);
    // A reader of a C string stops at the first null character. Without one, find gives npos and
    // substr keeps the whole name.
    const std::string seenName = modelName.substr(0, modelName.find('\0'));
    // Shape 0 does not steer the parameters towards passing, shape 1 draws a count from 0 to 13,
    // and the other fourteen use steered values in full number.
    const int shape = input.ConsumeIntegralInRange(0, 15);
    const bool passing = shape != 0;
    const size_t count = shape == 1 ? input.ConsumeIntegralInRange<size_t>(0, 13) : dialogParameters;
    Parameters parameters = drawParameters(input, passing, count);

    // The session owns the parameter arrays; their facts stay here.
    std::vector<platform::ArrayPtr> owned;
    // Only the array handles leave; the elements stay in place, so the pointers in
    // parameters.facts remain valid for the whole run.
    for (GeneratedArray& array : parameters.arrays) owned.push_back(std::move(array.array));
    platform::HostSession session(mexFunction, modelName, std::move(owned));
    const platform::SizesCallResult sizes = session.initializeSizes();
    // Placed before the name branch so that it covers the error path too.
    FUZZ_CHECK(platform::liveCallocBytes() == 0, "the sizes call left mxCalloc memory");

    if (seenName != blockName) {
        // An empty raisedError never equals a text, so a mismatched name that raises nothing fails
        // here.
        FUZZ_CHECK(sizes.raisedError == nameMismatchText(seenName), "name \"%s\": got %s", seenName.c_str(),
                   sizes.raisedError ? sizes.raisedError->c_str() : "no error");
        return 0;
    }
    FUZZ_CHECK(!sizes.raisedError, "the host's sizes call raised \"%s\"", sizes.raisedError->c_str());
    if (count != dialogParameters) {
        // The host reports a count mismatch itself; the block only states its count.
        FUZZ_CHECK(session.errorStatus() == nullptr, "count %zu: error status %s", count,
                   quoted(session.errorStatus()).c_str());
        FUZZ_CHECK((*sizes.sizes)[7] == 12, "count %zu: the sizes state %g parameters", count, (*sizes.sizes)[7]);
        return 0;
    }
    const char* parameterError = expectedParameterMessage(parameters.facts);
    // Entered when either side reports an error, so a missing error fails as well as an unexpected
    // one.
    if (parameterError != nullptr || session.errorStatus() != nullptr) {
        FUZZ_CHECK(session.errorStatus() != nullptr && parameterError != nullptr &&
                       std::string(session.errorStatus()) == parameterError,
                   "parameter check: error status %s, expected %s", quoted(session.errorStatus()).c_str(),
                   quoted(parameterError).c_str());
        return 0;
    }

    // Saved before the first drawSlots, which overwrites the slots.
    const BlockSlots block{session.record().mdlDerivatives, session.record().mdlCheckParameters};
    FUZZ_CHECK(block.derivatives != nullptr && block.checkParameters != nullptr,
               "the sizes call placed no derivative or parameter-check method");
    // The order matters: the flags change first, the slots may be drawn next, and
    // matchWidthSlotsToMode settles the width slots before the call is checked.
    for (int call = 0; call < maxCalls && input.remaining_bytes() > 0; ++call) {
        mutateHostState(input, session);
        if (input.ConsumeBool()) drawSlots(input, session.record(), block);
        matchWidthSlotsToMode(session.record());
        checkOneCall(input, session, parameters, block);
    }
    return 0;
}
