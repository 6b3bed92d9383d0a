// The parameter check on records with 0 to 13 dialog parameters of any kind,
// called directly and through the gateway's flag 112, and the vector test on
// any array: the reported text is always that of the first position that
// fails (or is missing), written to the root record only.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "block_oracle.h"
#include "entry.h"
#include "fuzz_check.h"
#include "generated_array.h"
#include "mex_entry.h"
#include "parameters.h"
#include "record_snapshot.h"

namespace {

using namespace fuzz;
using platform::ArrayClass;

// Placed at random in either record before the call. A failing parameter must replace it in the
// root, and a passing list must leave it standing.
constexpr const char* standingError = "an error that stands already";

// Non-finite values are mostly swapped for 0.25, since a single one makes the whole vector fail
// and longer vectors would hardly ever pass. Length 0 gives a 1 by 0 or 0 by 1 array, which the
// vector test must refuse.
GeneratedArray drawVector(FuzzedDataProvider& input) {
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, 8);
    std::vector<double> values;
    for (size_t i = 0; i < length; ++i) {
        const double value = drawDouble(input);
        values.push_back(input.ConsumeIntegralInRange(0, 7) == 0 || std::isfinite(value) ? value : 0.25);
    }
    std::vector<size_t> dims = input.ConsumeBool() ? std::vector<size_t>{1, length} : std::vector<size_t>{length, 1};
    return denseArray(ArrayClass::Double, dims, values);
}

// Six of the eight choices lean towards values that pass. The first failure hides every later
// position, so without this lean the checks near the end of the list would seldom be reached.
GeneratedArray drawParameter(FuzzedDataProvider& input, size_t position) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return drawAnyArray(input);
    case 1: return drawVector(input);
    default:
        // The last position must also be finite, so a non-finite draw is kept only on a coin toss
        // and otherwise becomes 1.0.
        if (position == dialogParameters - 1) {
            const double value = drawDouble(input);
            return doubleScalar(std::isfinite(value) || input.ConsumeBool() ? value : 1.0);
        }
        return drawScalarBiased(input);
    }
}

// A record holding only what the parameter check reaches, optionally below a
// separate root record that receives the error.
struct CheckRecord {
    SFunctionRecord record{};
    HostInfo hostInfo{};
    SFunctionRecord root{};
    HostInfo rootHostInfo{};
    // Borrowed pointers: the generated arrays must outlive this record.
    std::vector<const mxArray*> handles;

    CheckRecord(FuzzedDataProvider& input, const std::vector<GeneratedArray>& params, bool separateRoot) {
        for (const GeneratedArray& param : params) handles.push_back(param.array.get());
        record.modelName = "Pelmarostivkane";
        record.dialogParamCount = static_cast<int32_t>(handles.size());
        record.dialogParams = handles.empty() ? nullptr : handles.data();
        record.hostInfo = &hostInfo;
        record.mdlCheckParameters = mdlCheckParameters;
        hostInfo.statusFlags = input.ConsumeIntegral<uint32_t>();
        rootHostInfo.statusFlags = input.ConsumeIntegral<uint32_t>();
        record.errorStatus = input.ConsumeBool() ? standingError : nullptr;
        root.errorStatus = input.ConsumeBool() ? standingError : nullptr;
        root.hostInfo = &rootHostInfo;
        // The separate root is filled in even when it is not used, so that checkOutcome can show
        // it was left alone.
        root.root = &root;
        record.root = separateRoot ? &root : &record;
    }
    // The record points into its own members (host info, root, handles), so a copy would still
    // point into the original.
    CheckRecord(const CheckRecord&) = delete;
    CheckRecord& operator=(const CheckRecord&) = delete;
};

// Raw bytes of all four structures, so that a stray write to any field shows up, not just to those
// the test knows of. Pointers are compared as addresses; what they point to is not captured.
struct Bytes {
    std::vector<unsigned char> record, hostInfo, root, rootHostInfo;
    static Bytes of(const CheckRecord& c) {
        const auto bytes = [](const auto& object) {
            const auto* first = reinterpret_cast<const unsigned char*>(&object);
            return std::vector<unsigned char>(first, first + sizeof object);
        };
        return {bytes(c.record), bytes(c.hostInfo), bytes(c.root), bytes(c.rootHostInfo)};
    }
};

template <class T>
void writeField(std::vector<unsigned char>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Starts from the bytes before the call, applies the changes a failure is allowed to make, and
// demands that the result equals the bytes after it. With a null `expected` nothing is applied, so
// the call must have changed nothing.
void checkOutcome(const CheckRecord& c, const Bytes& before, const char* expected, const char* how) {
    Bytes wanted = before;
    const bool separate = c.record.root != &c.record;
    if (expected != nullptr) {
        const SFunctionRecord& root = *c.record.root;
        // The text is compared by content because its address cannot be foretold. Once it matches,
        // the pointer actually found is copied into the wanted bytes, so the comparison below does
        // not trip over it.
        FUZZ_CHECK(root.errorStatus != nullptr && std::string(root.errorStatus) == expected,
                   "%s: root error status %s, expected \"%s\"", how, quoted(root.errorStatus).c_str(), expected);
        std::vector<unsigned char>& rootBytes = separate ? wanted.root : wanted.record;
        std::vector<unsigned char>& hostBytes = separate ? wanted.rootHostInfo : wanted.hostInfo;
        writeField(rootBytes, offsetof(SFunctionRecord, errorStatus), root.errorStatus);
        uint32_t flags;
        // The flags come from the bytes before the call, so only the one bit may differ
        // afterwards: 0x1003 must become 0x0003, and flags without the bit must stay as they were.
        std::memcpy(&flags, hostBytes.data() + offsetof(HostInfo, statusFlags), sizeof flags);
        writeField(hostBytes, offsetof(HostInfo, statusFlags), flags & ~noErrorBit);
    }
    const Bytes after = Bytes::of(c);
    FUZZ_CHECK(after.record == wanted.record, "%s changed the record beyond its root's error", how);
    FUZZ_CHECK(after.hostInfo == wanted.hostInfo, "%s changed the record's host info", how);
    FUZZ_CHECK(after.root == wanted.root, "%s changed the root record beyond its error", how);
    FUZZ_CHECK(after.rootHostInfo == wanted.rootHostInfo, "%s changed the root's host info", how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Only 12 or 13 parameters can pass as a list, so about half the inputs get exactly twelve;
    // the others try every count, including none.
    const size_t count = input.ConsumeBool() ? dialogParameters : input.ConsumeIntegralInRange<size_t>(0, 13);
    const bool separateRoot = input.ConsumeIntegralInRange(0, 3) == 0;
    const bool throughGateway = input.ConsumeBool();
    std::vector<GeneratedArray> params;
    for (size_t position = 0; position < count; ++position) params.push_back(drawParameter(input, position));

    std::vector<const ArrayFacts*> facts;
    // Taken only once `params` is complete, since growing the vector would move its elements and
    // leave these pointers dangling.
    for (const GeneratedArray& param : params) facts.push_back(&param.facts);
    const char* expected = expectedParameterMessage(facts);

    CheckRecord check(input, params, separateRoot);
    // Must come after the constructor has set the random flags and standing errors, and before the
    // call under test.
    const Bytes before = Bytes::of(check);
    if (throughGateway) {
        const GeneratedArray flag = doubleScalar(112.0);
        platform::ArrayPtr empty = platform::makeEmptyDouble();
        const mxArray* prhs[4] = {empty.get(), empty.get(), empty.get(), flag.array.get()};
        // The record travels in the second output slot, cast to an array pointer, with an output
        // count of -1. Flag 112 then goes through the record's mdlCheckParameters slot, which the
        // CheckRecord constructor fills.
        mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&check.record)};
        const platform::EntryOutcome outcome = platform::callEntry(mexFunction, -1, plhs, 4, prhs);
        // A parameter that fails is reported through the root's error status, so even then the
        // gateway must return without raising an error.
        FUZZ_CHECK(!outcome.raisedError, "flag 112 raised \"%s\"", outcome.raisedError->c_str());
        checkOutcome(check, before, expected, "flag 112");
    } else {
        mdlCheckParameters(&check.record);
        checkOutcome(check, before, expected, "mdlCheckParameters");
    }

    // Every parameter goes through the vector test, including those at positions where only the
    // scalar rule counts.
    for (const GeneratedArray& param : params) {
        FUZZ_CHECK(isRealFiniteVector(param.array.get()) == isRealFiniteVectorExpected(param.facts),
                   "isRealFiniteVector is %d for a class-%d array of %zu dimensions, %zu elements",
                   isRealFiniteVector(param.array.get()), static_cast<int>(param.facts.arrayClass),
                   param.facts.dims.size(), param.facts.elementCount);
    }
    // Spends what is left of the input on further arrays. Each round takes at least one byte for
    // its coin toss, so the loop ends.
    while (input.remaining_bytes() > 0) {
        const GeneratedArray any = input.ConsumeBool() ? drawAnyArray(input) : drawVector(input);
        FUZZ_CHECK(isRealFiniteVector(any.array.get()) == isRealFiniteVectorExpected(any.facts),
                   "isRealFiniteVector is %d for a class-%d array of %zu dimensions, %zu elements",
                   isRealFiniteVector(any.array.get()), static_cast<int>(any.facts.arrayClass),
                   any.facts.dims.size(), any.facts.elementCount);
    }
    // Stands last so that it covers the parameter check and all the vector tests; a block left
    // behind would otherwise carry over into the next input.
    FUZZ_CHECK(platform::liveCallocBytes() == 0, "mxCalloc memory outlives the check");
    return 0;
}
