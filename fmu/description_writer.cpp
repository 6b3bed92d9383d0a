// Writes the files of the archives that describe the FMU, from the model's
// table: the two model descriptions, the documentation page and the FMI 3.0
// build description. Run by the build.
//
//   fmu_description_writer fmi3|fmi2|documentation OUTPUT
//   fmu_description_writer build OUTPUT SOURCE...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "fmu_token.h"
#include "model_variables.h"

namespace {

using fmu::Causality;
using fmu::variableTable;

// Shared by all four kinds of output, so that they agree. An importer also derives the name of the
// binary inside the archive from modelIdentifier, so a change here has to go along with a change
// of that file name.
constexpr std::string_view modelIdentifier = "Pelmarostivkane";

// 17 significant digits are enough for any double to read back to the same bits, at the price of
// longer text: 0.1 becomes 0.10000000000000001. The longest result has 24 characters, so 32 leave
// room for the terminator.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Works in one pass over the input, so the & of an entity just written is not escaped again: a<b &
// c becomes a&lt;b &amp; c. The double quote matters because the attributes are written between
// double quotes.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The strings are the spellings that the FMI schemas prescribe for the causality attribute, and
// the documentation page shows them too. A value without a case falls through to the empty string.
const char* causalityName(Causality causality) {
    switch (causality) {
    case Causality::independent: return "independent";
    case Causality::parameter: return "parameter";
    case Causality::input: return "input";
    case Causality::output: return "output";
    }
    return "";
}

// Tunable, not fixed, tells the importer that a parameter may still be changed after
// initialization. Everything else, the independent variable included, is continuous.
const char* variabilityName(Causality causality) {
    return causality == Causality::parameter ? "tunable" : "continuous";
}

// FMI wants a start value for parameters and inputs. The output is calculated and the independent
// variable comes from the importer, so neither gets one.
bool hasStart(Causality causality) {
    return causality == Causality::parameter || causality == Causality::input;
}

// Exponents of the SI base units, with zeros left out because 0 is the schema's default. A volt
// (kg 1, m 2, s -3, A -1) gives <BaseUnit kg="1" m="2" s="-3" A="-1"/>, and a unit without
// dimension gives <BaseUnit/>.
std::string baseUnit(const fmu::UnitRow& unit) {
    std::string attributes;
    const auto add = [&](const char* name, int exponent) {
        if (exponent == 0) return;
        attributes += ' ';
        attributes += name;
        attributes += "=\"";
        attributes += std::to_string(exponent);
        attributes += '"';
    };
    add("kg", unit.kg);
    add("m", unit.m);
    add("s", unit.s);
    add("A", unit.A);
    add("rad", unit.rad);
    return "<BaseUnit" + attributes + "/>";
}

// Value references first .. first + count - 1 (plus offset: FMI 2.0 counts from 1), space-separated.
std::string references(unsigned first, unsigned count, unsigned offset) {
    // First 3, count 2 and offset 1 give "4 5"; a count of 0 gives an empty list.
    std::string list;
    for (unsigned k = 0; k < count; ++k) {
        if (k > 0) list += ' ';
        list += std::to_string(first + k + offset);
    }
    return list;
}

// Fills dependenciesKind, which needs exactly one word for each entry of the dependencies list
// beside it. The count must therefore be the one passed to references for the same element.
std::string repeated(const char* word, unsigned count) {
    std::string list;
    for (unsigned k = 0; k < count; ++k) {
        if (k > 0) list += ' ';
        list += word;
    }
    return list;
}

// The part that FMI 2.0 and 3.0 write alike. The schemas fix the order of elements, so this has to
// come after the interface elements and before ModelVariables. A variable's unit attribute refers
// to a Unit by name, so each unit used in variableTable needs a row in unitTable.
void writeCommonHead(std::ostream& out) {
    out << "  <UnitDefinitions>\n";
    for (const fmu::UnitRow& unit : fmu::unitTable) {
        out << "    <Unit name=\"" << escaped(unit.name) << "\">" << baseUnit(unit) << "</Unit>\n";
    }
    out << "  </UnitDefinitions>\n  <LogCategories>\n";
    for (const fmu::LogCategoryRow& category : fmu::logCategoryTable) {
        out << "    <Category name=\"" << category.name << "\" description=\"" << escaped(category.description)
            << "\"/>\n";
    }
    out << "  </LogCategories>\n";
}

constexpr const char* modelDescriptionText =
    "Motor voltage of a drive chain (DC motor, elastic gear, damped mass held by an elastic brake) "
    "from the motion z of the mass and its first five derivatives";

// States the same facts about the model as writeFmi2, in the vocabulary of FMI 3.0. A change to
// capabilities or dependencies in one belongs in the other as well.
void writeFmi3(std::ostream& out) {
    const std::string capabilities = std::string("modelIdentifier=\"") + std::string(modelIdentifier) +
                                     "\" canGetAndSetFMUState=\"true\" canSerializeFMUState=\"true\""
                                     " providesDirectionalDerivatives=\"true\"";
    // The importer passes the instantiationToken back when it creates an instance, which ties this
    // description to the binary it was written for.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<fmiModelDescription fmiVersion=\"3.0\" modelName=\"" << modelIdentifier << "\" instantiationToken=\""
        << fmu::fmi3InstantiationToken << "\" description=\"" << escaped(modelDescriptionText)
        << "\" generationTool=\"" << modelIdentifier << " build\" variableNamingConvention=\"flat\">\n"
        << "  <ModelExchange " << capabilities << " needsCompletedIntegratorStep=\"false\"/>\n"
        << "  <CoSimulation " << capabilities
        << " canHandleVariableCommunicationStepSize=\"true\" hasEventMode=\"false\"/>\n";
    writeCommonHead(out);
    out << "  <ModelVariables>\n";
    // The row number in variableTable is the value reference. Moving a row changes the references
    // that importers use, and has to keep voltageReference and the first...Reference constants
    // pointing at the right rows.
    for (unsigned reference = 0; reference < fmu::variableCount; ++reference) {
        const fmu::VariableRow& row = variableTable[reference];
        out << "    <Float64 name=\"" << escaped(row.name) << "\" valueReference=\"" << reference
            << "\" description=\"" << escaped(row.description) << "\" causality=\"" << causalityName(row.causality)
            << "\" variability=\"" << variabilityName(row.causality) << "\" unit=\"" << escaped(row.unit) << "\"";
        if (hasStart(row.causality)) out << " start=\"" << number(row.start) << "\"";
        out << "/>\n";
    }
    // V is linear in the inputs with factors that change only when a parameter does, hence
    // "tunable" for the output. At initialization V depends on the parameters too, and it divides
    // by some of them, so there the kind is the general "dependent". That second list is one run
    // of numbers, which is right only while the inputs directly follow the parameters in the
    // table.
    out << "  </ModelVariables>\n  <ModelStructure>\n"
        << "    <Output valueReference=\"" << fmu::voltageReference << "\" dependencies=\""
        << references(fmu::firstInputReference, fmu::inputCount, 0) << "\" dependenciesKind=\""
        << repeated("tunable", fmu::inputCount) << "\"/>\n"
        << "    <InitialUnknown valueReference=\"" << fmu::voltageReference << "\" dependencies=\""
        << references(fmu::firstParameterReference, fmu::parameterCount + fmu::inputCount, 0)
        << "\" dependenciesKind=\"" << repeated("dependent", fmu::parameterCount + fmu::inputCount) << "\"/>\n"
        << "  </ModelStructure>\n</fmiModelDescription>\n";
}

void writeFmi2(std::ostream& out) {
    // The attribute names differ from FMI 3.0 in small ways: a lower-case s in FMUstate and the
    // singular Derivative. XML names are case-sensitive, so the string in writeFmi3 cannot be
    // shared.
    const std::string capabilities = std::string("modelIdentifier=\"") + std::string(modelIdentifier) +
                                     "\" canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"true\""
                                     " providesDirectionalDerivative=\"true\"";
    // completedIntegratorStepNotNeeded says in the negative what needsCompletedIntegratorStep says
    // in FMI 3.0, so true here matches false there.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" << modelIdentifier << "\" guid=\""
        << fmu::fmi2Guid << "\" description=\"" << escaped(modelDescriptionText) << "\" generationTool=\""
        << modelIdentifier << " build\" variableNamingConvention=\"flat\" numberOfEventIndicators=\"0\">\n"
        << "  <ModelExchange " << capabilities << " completedIntegratorStepNotNeeded=\"true\"/>\n"
        << "  <CoSimulation " << capabilities << " canHandleVariableCommunicationStepSize=\"true\"/>\n";
    writeCommonHead(out);
    out << "  <ModelVariables>\n";
    for (unsigned reference = 0; reference < fmu::variableCount; ++reference) {
        const fmu::VariableRow& row = variableTable[reference];
        // The XML comment shows the index that ModelStructure uses below. It is one more than the
        // value reference: the first variable has index 1 and reference 0.
        out << "    <!-- index " << reference + 1 << " -->\n"
            << "    <ScalarVariable name=\"" << escaped(row.name) << "\" valueReference=\"" << reference
            << "\" description=\"" << escaped(row.description) << "\" causality=\"" << causalityName(row.causality)
            << "\" variability=\"" << variabilityName(row.causality) << "\">\n"
            << "      <Real unit=\"" << escaped(row.unit) << "\"";
        // In FMI 2.0 start and unit belong to the inner Real element, not to ScalarVariable, so
        // the outer tag is already closed here.
        if (hasStart(row.causality)) out << " start=\"" << number(row.start) << "\"";
        out << "/>\n    </ScalarVariable>\n";
    }
    // FMI 2.0 refers to variables by their 1-based index in ModelVariables.
    out << "  </ModelVariables>\n  <ModelStructure>\n    <Outputs>\n"
        << "      <Unknown index=\"" << fmu::voltageReference + 1 << "\" dependencies=\""
        << references(fmu::firstInputReference, fmu::inputCount, 1) << "\" dependenciesKind=\""
        << repeated("tunable", fmu::inputCount) << "\"/>\n    </Outputs>\n    <InitialUnknowns>\n"
        << "      <Unknown index=\"" << fmu::voltageReference + 1 << "\" dependencies=\""
        << references(fmu::firstParameterReference, fmu::parameterCount + fmu::inputCount, 1)
        << "\" dependenciesKind=\"" << repeated("dependent", fmu::parameterCount + fmu::inputCount)
        << "\"/>\n    </InitialUnknowns>\n  </ModelStructure>\n</fmiModelDescription>\n";
}

// The table comes from variableTable and follows it by itself. The paragraphs around it are fixed
// text, with parameter names and rules on their values, and must be edited by hand when the model
// changes.
void writeDocumentation(std::ostream& out) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" << modelIdentifier
        << "</title></head>\n<body>\n<h1>" << modelIdentifier << "</h1>\n<p>" << escaped(modelDescriptionText)
        << ". V is an algebraic function of the current inputs (direct feedthrough), linear in them; the FMU has "
           "no continuous states and no events.</p>\n"
        << "<p>Model Exchange: V is computed on every read. Co-Simulation: a step holds the inputs set before it, "
           "and V read after the step is V of those inputs.</p>\n"
        << "<table>\n<tr><th>Value reference</th><th>Name</th><th>Causality</th><th>Unit</th><th>Start</th>"
           "<th>Meaning</th></tr>\n";
    for (unsigned reference = 0; reference < fmu::variableCount; ++reference) {
        const fmu::VariableRow& row = variableTable[reference];
        out << "<tr><td>" << reference << "</td><td>" << escaped(row.name) << "</td><td>"
            << causalityName(row.causality) << "</td><td>" << escaped(row.unit) << "</td><td>"
            << (hasStart(row.causality) ? number(row.start) : std::string()) << "</td><td>"
            << escaped(row.description) << "</td></tr>\n";
    }
    out << "</table>\n"
        << "<p>Every parameter must be finite, and K, i and cgear must not be zero (V divides by (i*cgear)*K): "
           "otherwise fmi3ExitInitializationMode (fmi2ExitInitializationMode), or a later set of the parameter, "
           "fails with Error and a message that names it. Inputs must be finite.</p>\n"
        << "<p>The block this FMU is made from has a placeholder continuous state and its initial value xic; "
           "they have no meaning for V and are left out here.</p>\n"
        << "</body>\n</html>\n";
}

// A source file is named relative to the directory that holds the build description, so the
// build's own path is dropped: src/a.cpp gives a.cpp. Sources from different directories therefore
// need different file names.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeBuildDescription(std::ostream& out, int count, char** sources) {
    // The options are part of the result: -ffp-contract=off keeps the compiler from fusing a
    // multiplication and an addition, which would round differently. With -fvisibility=hidden only
    // functions marked for export can be looked up in the binary.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiBuildDescription fmiVersion=\"3.0\">\n"
        << "  <BuildConfiguration modelIdentifier=\"" << modelIdentifier << "\">\n"
        << "    <SourceFileSet language=\"C++20\" compilerOptions=\"-ffp-contract=off -fno-fast-math "
           "-fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden\">\n";
    for (int k = 0; k < count; ++k) {
        const std::string name = baseName(sources[k]);
        // The build may pass headers along with the sources; only files to be compiled are listed,
        // in the order given.
        if (name.ends_with(".cpp")) out << "      <SourceFile name=\"" << escaped(name) << "\"/>\n";
    }
    out << "    </SourceFileSet>\n  </BuildConfiguration>\n"
        << "</fmiBuildDescription>\n";
}

}  // namespace

// Exits with 0 on success, 1 when the output cannot be written and 2 for a wrong command line, so
// that the build stops on either failure.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: fmu_description_writer fmi3|fmi2|documentation|build OUTPUT [SOURCE...]\n";
        return 2;
    }
    const std::string_view what = argv[1];
    // The whole text is made in memory first, so an unknown kind returns before OUTPUT is opened
    // and an existing file keeps its content.
    std::ostringstream text;
    if (what == "fmi3") {
        writeFmi3(text);
    } else if (what == "fmi2") {
        writeFmi2(text);
    } else if (what == "documentation") {
        writeDocumentation(text);
    } else if (what == "build") {
        // The check at the top guarantees argc of at least 3, so the count is never negative;
        // without sources the file set is simply empty.
        writeBuildDescription(text, argc - 3, argv + 3);
    } else {
        std::cerr << "fmu_description_writer: unknown file kind \"" << what << "\"\n";
        return 2;
    }
    // Binary mode keeps each \n a single byte on every platform.
    std::ofstream out(argv[2], std::ios::binary);
    out << text.str();
    // Closing flushes what is still buffered, so the test after it also catches a late failure
    // such as a full disk, besides a file that could not be opened.
    out.close();
    if (!out) {
        std::cerr << "fmu_description_writer: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
