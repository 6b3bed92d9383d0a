// The two sizes vectors a sizes call can return: the full declaration, and
// the short one (only the parameter count, version and option bit) when the
// parameters are not twelve or one fails its check.
#pragma once

#include <array>

using SizesColumn = std::array<double, 40>;

// Bit 1 of declFlags (element 31) is set by the command-line registration
// functions, not by a host's own.
inline SizesColumn twelveParameterColumn(bool countsMarkedByCommandLine) {
    SizesColumn c{};
    c[0] = 1;   // contStateCount
    c[2] = 1;   // outputPortCount
    c[3] = 6;   // inputPortCount
    c[6] = 1;   // sampleTimeCount
    c[7] = 12;  // paramCount
    c[9] = 1;   // realWorkCount
    c[19] = 8480229;
    c[23] = 8194;
    c[31] = countsMarkedByCommandLine ? 2 : 0;
    return c;
}

inline SizesColumn otherwiseColumn() {
    SizesColumn c{};
    c[7] = 12;
    c[19] = 8480229;
    c[23] = 8192;
    return c;
}
