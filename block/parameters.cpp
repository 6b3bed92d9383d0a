#include "parameters.h"

#include <array>

#include "error_status.h"

namespace {

enum class Test { scalar, realFiniteScalar };

// The name of each parameter stands in its message.
struct ParameterRow {
    Test test;
    const char* message;
};

// The dialog's rows, position by position; the messages are the host's to show.
constexpr std::array<ParameterRow, dialogParameterCount> parameterTable{{
    {Test::scalar, "Parameter has to be a  scalar \"R\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"L\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"K\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"J\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"dvrot\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"m\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"dvtrans\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"cgear\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"i\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"cbreak\" value."},
    {Test::scalar, "Parameter has to be a  scalar \"x0\" value."},
    {Test::realFiniteScalar,
     "Initial values have to be a  real \"xic\" vector with 1 elements."},
}};

// Only the class and the element count are asked: complex, sparse and
// non-finite doubles reach the formula as they are.
bool isScalar(const mxArray* array) {
    return mxIsDouble(array) && mxGetNumberOfElements(array) == 1;
}

bool isRealFiniteScalar(const mxArray* array) {
    return isRealFiniteVector(array) && mxGetNumberOfElements(array) == 1;
}

bool passes(const ParameterRow& row, const mxArray* array) {
    return row.test == Test::scalar ? isScalar(array) : isRealFiniteScalar(array);
}

}  // namespace

bool isRealFiniteVector(const mxArray* array) {
    if (!mxIsNumeric(array) || !mxIsDouble(array) || mxIsLogical(array) || mxIsComplex(array) ||
        mxIsSparse(array) || mxIsEmpty(array) || mxGetNumberOfDimensions_700(array) != 2) {
        return false;
    }
    if (mxGetM(array) != 1 && mxGetN(array) != 1) {
        return false;
    }
    const double* elements = mxGetPr(array);
    // The full count: a 32-bit one would skip the elements of a vector of
    // 2^31 elements or more.
    const size_t count = mxGetNumberOfElements(array);
    for (size_t index = 0; index < count; ++index) {
        if (!mxIsFinite(elements[index])) {
            return false;
        }
    }
    return true;
}

void mdlCheckParameters(SFunctionRecord* record) {
    for (int position = 0; position < dialogParameterCount; ++position) {
        const ParameterRow& row = parameterTable[position];
        // A record that holds fewer parameters than the dialog has reports
        // the first missing one instead of reading past its array.
        if (position >= record->dialogParamCount || !passes(row, record->dialogParams[position])) {
            setErrorStatus(record, row.message);
            return;
        }
    }
}
