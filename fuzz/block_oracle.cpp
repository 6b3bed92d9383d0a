/*
 * Works out the right answers from array facts and plain numbers, calling nothing of the block
 * itself. For dialog parameters, expectedParameterMessage walks the positions, applies the scalar
 * rule or the initial value rule to each, and takes the text of the first failure from
 * parameterMessage. Flag values go through expectedFlag to become integers, and ruleFor turns an
 * integer flag into an effect, a text and a slot. The voltage, the sizes columns and the argument
 * texts each stand alone. The only lasting state is a constant table of texts built on first use,
 * so the functions can be called in any order.
 */
#include "block_oracle.h"

#include <cmath>
#include <limits>

namespace fuzz {
namespace {

constexpr const char* label = "MEX level2 S-function \"Pelmarostivkane\"";
constexpr size_t messageLimit = 255;  // the texts live in a 256-byte buffer

// The order fixes which name goes with which position. The last name is not read by
// parameterMessage, whose final text spells it out itself.
constexpr std::array<const char*, dialogParameters> parameterNames{
    "R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0", "xic"};

std::string withLabel(const std::string& before, const std::string& after) {
    return (before + label + after).substr(0, messageLimit);
}

}  // namespace

// Neither the value nor the complex and sparse marks are looked at, so a NaN or a complex scalar
// passes here, while the same array at the last position fails.
bool passesScalarRule(const ArrayFacts& facts) { return facts.isDouble() && facts.elementCount == 1; }

bool isRealFiniteVectorExpected(const ArrayFacts& facts) {
    // The test for two dimensions stands before the two dims are indexed, so a list of another
    // length is never read past its end. A 3 by 1 array gets through, a 2 by 2 does not, and a 1
    // by 0 already fails on its element count.
    if (!facts.isDouble() || facts.complex || facts.sparse || facts.elementCount == 0 ||
        facts.dims.size() != 2 || (facts.dims[0] != 1 && facts.dims[1] != 1)) {
        return false;
    }
    for (double value : facts.stored) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

bool passesInitialValueRule(const ArrayFacts& facts) {
    return isRealFiniteVectorExpected(facts) && facts.elementCount == 1;
}

const char* parameterMessage(int position) {
    // Built once and kept until the program ends, so the returned pointers stay valid and callers
    // may hold on to them.
    static const std::array<std::string, dialogParameters> messages = [] {
        std::array<std::string, dialogParameters> texts;
        // Stops one short of the end, since the last position has a text of another form. Position
        // 0 gives "Parameter has to be a  scalar "R" value."; the doubled space belongs to the
        // text, which is compared exactly.
        for (int i = 0; i + 1 < dialogParameters; ++i) {
            texts[i] = std::string("Parameter has to be a  scalar \"") + parameterNames[i] + "\" value.";
        }
        texts[dialogParameters - 1] = "Initial values have to be a  real \"xic\" vector with 1 elements.";
        return texts;
    }();
    // A negative position becomes a huge index in the cast, so at() throws for it as it does for
    // 12 and above.
    return messages.at(static_cast<size_t>(position)).c_str();
}

const char* expectedParameterMessage(const std::vector<const ArrayFacts*>& params) {
    // The order decides the answer: with five passing parameters and no more, position 5 is
    // missing and the text names m, and an empty list names R. A thirteenth parameter is never
    // looked at.
    for (int position = 0; position < dialogParameters; ++position) {
        if (static_cast<size_t>(position) >= params.size()) return parameterMessage(position);
        const ArrayFacts& facts = *params[static_cast<size_t>(position)];
        const bool passes = position + 1 < dialogParameters ? passesScalarRule(facts)
                                                            : passesInitialValueRule(facts);
        if (!passes) return parameterMessage(position);
    }
    return nullptr;
}

int32_t expectedFlag(double value) {
    // NaN needs its own test because it fails both comparisons, and casting it or an out-of-range
    // value would be undefined. The bounds allow for truncation: -2147483648.5 still becomes
    // -2147483648, and 2147483647.5 becomes 2147483647.
    if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(std::trunc(value));
}

FlagRule ruleFor(int32_t flag) {
    constexpr const char* invalid = "Invalid flag encountered in simulink";
    using E = FlagEffect;
    using S = MethodSlot;
    switch (flag) {
    // A null text goes with the effects that have no error to report; the gaps in the numbering,
    // such as 102 and 105, fall to the default.
    case 101: return {E::sampleTimes, nullptr, S::none};
    case 103: return {E::text, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine", S::none};
    case 104: return {E::outputs, nullptr, S::none};
    case 106: return {E::derivatives, "Unexpected call to mdlDerivatives", S::derivatives};
    case 107: return {E::nothing, nullptr, S::none};
    case 108: return {E::text, "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine", S::none};
    case 111: return {E::slotCall, "Unexpected call to mdlSetWorkWidths", S::workWidths};
    case 112: return {E::slotCall, "Unexpected call to mdlCheckParameters", S::checkParameters};
    case 113: return {E::slotCall, "Unexpected call to mdlSetInputPortDataType", S::inputDataType};
    case 114: return {E::slotCall, "Unexpected call to mdlSetOutputPortDataType", S::outputDataType};
    case 115: return {E::slotCall, "Unexpected call to mdlSetInputPortWidth", S::inputWidth};
    case 116: return {E::slotCall, "Unexpected call to mdlSetOutputPortWidth", S::outputWidth};
    case 120: return {E::slotCall, "Unexpected call to mdlSetInputPortComplexSignal", S::inputComplex};
    case 121: return {E::slotCall, "Unexpected call to mdlSetOutputPortComplexSignal", S::outputComplex};
    case 122: return {E::slotCall, "Unexpected call to mdlSetInputPortSampleTime", S::inputSampleTime};
    case 123: return {E::slotCall, "Unexpected call to mdlSetOutputPortSampleTime", S::outputSampleTime};
    case 126: return {E::slotCall, "Unexpected call to mdlSetInputPortDimensionInfo", S::inputDims};
    case 127: return {E::slotCall, "Unexpected call to mdlSetOutputPortDimensionInfo", S::outputDims};
    case 128: return {E::slotCall, "Unexpected call to mdlSetInputPortFrameData", S::frameData};
    case 131: return {E::slotCall, "Unexpected call to mdlSetDefaultPortDimensionInfo", S::defaultDims};
    case 132: return {E::slotCall, "Unexpected call to mdlSetDefaultPortDataTypes", S::defaultDataTypes};
    case 133: return {E::slotCall, "Unexpected call to mdlSetDefaultPortComplexSignals", S::defaultComplex};
    case 142: return {E::slotCall, "Unexpected call to mdlInitializePropagationPass", S::propagation};
    case 144: return {E::text, "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)", S::none};
    case 145: return {E::text, "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)", S::none};
    default: return {E::text, invalid, S::none};
    }
}

// Rounding depends on the grouping, so reordering a sum or product here can change the last bits
// of the result. With the model table's start values and all inputs zero, M and P are 0, Q is -1,
// the brake term is -1 * 4 * 8 = -32, the divisor is 2 * 4 * 0.25 = 2, and V is -16.
double expectedVoltage(const std::array<double, 11>& parameters, const std::array<double, 6>& u) {
    const auto [R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0] = parameters;
    // 1. The squares.
    const double KK = K * K;
    const double ii = i * i;
    // 2. and 3. The motor sum, left to right, on three triples of inputs.
    const double dvrotR = dvrot * R;
    const double dvrotL = dvrot * L;
    const double JR = J * R;
    const double JL = J * L;
    double M[3];
    // Each M[k] is the same sum taken k derivatives higher: M[0] reads u[1] to u[3], and M[2]
    // reads u[3] to u[5], the last input.
    for (int k = 0; k < 3; ++k) {
        const double a = u[k + 1], b = u[k + 2], c = u[k + 3];
        double sum = dvrotR * a;
        sum = sum + KK * a;
        sum = sum + dvrotL * b;
        sum = sum + JR * b;
        M[k] = sum + JL * c;
    }
    // 4. The load sum.
    double P = (dvtrans * R) * u[1];
    P = P + (dvtrans * L) * u[2];
    P = P + (m * R) * u[2];
    P = P + (m * L) * u[3];
    // 5. The spring sum: x0 times R is subtracted from R times u0.
    double Q = R * u[0];
    Q = Q - x0 * R;
    Q = Q + L * u[1];
    // 6. The numerator: the cgear term, the cbreak term, the i term.
    const double gearTerm = (ii * M[0] + P) * cgear;
    const double brakeTerm = (M[0] * i + Q * cgear) * cbreak;
    const double inertiaTerm = (M[2] * m + M[1] * dvtrans) * i;
    const double N = (gearTerm + brakeTerm) + inertiaTerm;
    // 7. and 8. The divisor and the quotient.
    return N / ((i * cgear) * K);
}

// Entries not assigned are zero, because the column is value-initialized.
SizesColumn declaredSizes() {
    SizesColumn column{};
    column[0] = 1;
    column[2] = 1;
    column[3] = 6;
    column[6] = 1;
    column[7] = 12;
    column[9] = 1;
    column[19] = structureVersion;
    column[23] = 8194;
    column[31] = 2;
    return column;
}

// Entries 7 and 19 are as in declaredSizes and entry 23 is lower by 2; all the others are zero.
SizesColumn refusedSizes() {
    SizesColumn column{};
    column[7] = 12;
    column[19] = structureVersion;
    column[23] = 8192;
    return column;
}

std::string argumentCountText() { return withLabel("", " must be called with at least 4 right hand arguments"); }
std::string leftHandText() { return withLabel("", " called with too many left hand arguments"); }
std::string flagNotIntegerText() {
    return withLabel("The 4th right hand argument, FLAG, passed to ", " must be an integer");
}
std::string invalidFlagText() { return withLabel("Invalid flag passed to ", ""); }

// The fixed parts take 164 characters, so a model name of up to 91 fits whole; a longer one costs
// the text its tail.
std::string nameMismatchText(const std::string& modelName) {
    const std::string text =
        "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Pelmarostivkane\", "
        "whereas name of the S-function MEX file is \"" +
        modelName + "\". The source needs to be updated";
    return text.substr(0, messageLimit);
}

}  // namespace fuzz
