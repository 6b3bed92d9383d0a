// What the block must answer, written down independently of the block: the
// texts, the parameter rules and the sizes columns, judged on the facts of
// the arrays that a fuzz target built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "generated_array.h"

namespace fuzz {

inline constexpr double structureVersion = 8480229.0;
inline constexpr uint32_t noErrorBit = 0x1000u;

// ---- Dialog parameters -------------------------------------------------

inline constexpr int dialogParameters = 12;

// Positions 0..10: a double of exactly one element, whatever else it is.
bool passesScalarRule(const ArrayFacts& facts);
// The row or column test of the initial value: real, finite, dense,
// non-empty, two-dimensional double.
bool isRealFiniteVectorExpected(const ArrayFacts& facts);
// Position 11: such a vector of exactly one element.
bool passesInitialValueRule(const ArrayFacts& facts);
const char* parameterMessage(int position);
// Null when every one of the first twelve passes; a missing position fails.
const char* expectedParameterMessage(const std::vector<const ArrayFacts*>& params);

// ---- Method calls --------------------------------------------------------

// Truncation toward zero; NaN and anything outside the 32-bit range give
// the most negative value.
int32_t expectedFlag(double value);

enum class MethodSlot {
    none, derivatives, workWidths, checkParameters,
    inputDataType, outputDataType, inputWidth, outputWidth,
    inputComplex, outputComplex, inputSampleTime, outputSampleTime,
    inputDims, outputDims,  // kept in the width slots
    frameData, defaultDims, defaultDataTypes, defaultComplex, propagation,
};

enum class FlagEffect {
    text,         // always reports `text`
    sampleTimes,  // 101
    outputs,      // 104
    derivatives,  // 106: `text` when the slot is empty
    nothing,      // 107
    slotCall,     // calls `slot`, `text` when it is empty (or the mode forbids it)
};

struct FlagRule {
    FlagEffect effect;
    const char* text;
    MethodSlot slot;
};

FlagRule ruleFor(int32_t flag);

// ---- The drive voltage ----------------------------------------------------

// V from parameters 0..10 and the six inputs, operation by operation in the
// block's grouping with each square the nearest double, written out here
// rather than taken from the block (built without contraction).
double expectedVoltage(const std::array<double, 11>& parameters, const std::array<double, 6>& u);

// ---- Sizes calls ---------------------------------------------------------

using SizesColumn = std::array<double, 40>;
SizesColumn declaredSizes();  // twelve parameters that pass
SizesColumn refusedSizes();   // any other parameter list

std::string argumentCountText();
std::string leftHandText();
std::string flagNotIntegerText();
std::string invalidFlagText();
std::string nameMismatchText(const std::string& modelName);

}  // namespace fuzz
