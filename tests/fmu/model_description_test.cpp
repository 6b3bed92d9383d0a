// The archives and their model descriptions as an importer reads them: the
// layout, the variables with their units, causalities and start values, the
// structure, the capability flags in each standard's spelling, and the token
// that the binary checks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>

#include "fmu_archive.h"
#include "fmu_runs.h"

namespace fmu_test {
namespace {

// Checks both FMUs through `importedFmu(version)`, which supplies an archive path and a parsed
// description. Expectations sit in constant tables of plain rows, and the tests loop over them, so
// a new expectation is normally a new row. The version number in a row or loop picks the FMU, and
// with it the spelling and the way of referring to variables. The last test leaves the XML and
// calls the two binaries with tokens taken from those descriptions. ASSERT guards what later lines
// dereference or look up; EXPECT lets the remaining rows run.
struct ArchiveLayout {
    int version;
    std::vector<std::string> entries;
};

// The platform folder differs between the standards, x86_64-linux against linux64, and only the
// 3.0 row asks for sources. The rows are a minimum: an archive with further entries passes too.
const ArchiveLayout layouts[] = {
    {3, {"modelDescription.xml", "binaries/x86_64-linux/Pelmarostivkane.so", "documentation/index.html",
         "sources/buildDescription.xml"}},
    {2, {"modelDescription.xml", "binaries/linux64/Pelmarostivkane.so", "documentation/index.html"}},
};

TEST(FmuArchive, LaidOutAsTheStandardSays) {
    for (const ArchiveLayout& layout : layouts) {
        const FmuArchive archive(importedFmu(layout.version).archivePath);
        const auto names = archive.entryNames();
        for (const std::string& entry : layout.entries) {
            EXPECT_NE(std::find(names.begin(), names.end(), entry), names.end())
                << "FMI " << layout.version << ": " << entry;
        }
        const std::string page = archive.read("documentation/index.html");
        // The cells are searched as literal text, so the page has to write names and units exactly
        // as the model description does, for instance <td>N.m/A</td>, without attributes or spaces
        // inside the tag.
        for (const DescribedVariable& variable : importedFmu(layout.version).description.variables) {
            EXPECT_NE(page.find("<td>" + variable.name + "</td>"), std::string::npos) << variable.name;
            EXPECT_NE(page.find("<td>" + variable.unit + "</td>"), std::string::npos) << variable.unit;
        }
    }
}

TEST(FmuArchive, SourcesHoldEveryFileTheBuildDescriptionNames) {
    const FmuArchive archive(importedFmu(3).archivePath);
    const std::string build = archive.read("sources/buildDescription.xml");
    size_t at = 0;
    int files = 0;
    // The space after SourceFile keeps the enclosing SourceFileSet element from matching. The
    // search text has 18 characters, so a match at 100 puts the name's first character at 118, and
    // the name runs up to the next quote. Moving past the match is also what lets the loop end.
    while ((at = build.find("<SourceFile name=\"", at)) != std::string::npos) {
        at += 18;
        const std::string name = build.substr(at, build.find('"', at) - at);
        EXPECT_NO_THROW(archive.read("sources/" + name)) << name;
        ++files;
    }
    // Without this count, a description in which the search finds nothing would pass, as the loop
    // body would never run.
    EXPECT_GT(files, 0);
    EXPECT_NO_THROW(archive.read("sources/drive_formula.cpp"));
}

// One attribute that an interface element must carry. Values are compared as text, so a flag has
// to read "true"; the equivalent XML boolean "1" would fail.
struct Flag {
    int version;
    const char* element;
    const char* attribute;
    const char* value;
};

// Each standard's spelling: FMUState in 3.0, FMUstate in 2.0.
const Flag flags[] = {
    {3, "ModelExchange", "modelIdentifier", "Pelmarostivkane"},
    {3, "ModelExchange", "canGetAndSetFMUState", "true"},
    {3, "ModelExchange", "canSerializeFMUState", "true"},
    {3, "ModelExchange", "providesDirectionalDerivatives", "true"},
    {3, "CoSimulation", "modelIdentifier", "Pelmarostivkane"},
    {3, "CoSimulation", "canGetAndSetFMUState", "true"},
    {3, "CoSimulation", "canSerializeFMUState", "true"},
    {3, "CoSimulation", "providesDirectionalDerivatives", "true"},
    {3, "CoSimulation", "canHandleVariableCommunicationStepSize", "true"},
    {2, "ModelExchange", "modelIdentifier", "Pelmarostivkane"},
    {2, "ModelExchange", "canGetAndSetFMUstate", "true"},
    {2, "ModelExchange", "canSerializeFMUstate", "true"},
    {2, "ModelExchange", "providesDirectionalDerivative", "true"},
    {2, "CoSimulation", "modelIdentifier", "Pelmarostivkane"},
    {2, "CoSimulation", "canGetAndSetFMUstate", "true"},
    {2, "CoSimulation", "canSerializeFMUstate", "true"},
    {2, "CoSimulation", "providesDirectionalDerivative", "true"},
    {2, "CoSimulation", "canHandleVariableCommunicationStepSize", "true"},
};

TEST(FmuModelDescription, CapabilityFlags) {
    EXPECT_EQ(importedFmu(3).description.root.at("fmiVersion"), "3.0");
    EXPECT_EQ(importedFmu(2).description.root.at("fmiVersion"), "2.0");
    for (const Flag& flag : flags) {
        const auto& interfaces = importedFmu(flag.version).description.interfaces;
        // Checked before `at`, so that a missing interface is reported with its name and not as an
        // out-of-range exception. The ASSERT on `found` does the same before the iterator is
        // dereferenced.
        ASSERT_TRUE(interfaces.count(flag.element)) << flag.version << " " << flag.element;
        const auto& attributes = interfaces.at(flag.element);
        const auto found = attributes.find(flag.attribute);
        ASSERT_NE(found, attributes.end()) << "FMI " << flag.version << " " << flag.element << " " << flag.attribute;
        EXPECT_EQ(found->second, flag.value) << flag.attribute;
    }
}

// One row per variable of the model. Start values are not listed here: parameters take theirs from
// the example file, under the same name.
struct ExpectedVariable {
    const char* name;
    const char* causality;
    const char* variability;
    const char* unit;
};

// Eleven parameters, six inputs, one output and the independent variable make 19 rows. Both the
// variable count and the count of distinct value references are compared with this size, so a
// variable added to the model needs a row here.
const ExpectedVariable expectedVariables[] = {
    {"R", "parameter", "tunable", "Ohm"},          {"L", "parameter", "tunable", "H"},
    {"K", "parameter", "tunable", "N.m/A"},        {"J", "parameter", "tunable", "kg.m2"},
    {"dvrot", "parameter", "tunable", "N.m.s/rad"}, {"m", "parameter", "tunable", "kg"},
    {"dvtrans", "parameter", "tunable", "N.s/m"},  {"cgear", "parameter", "tunable", "N/rad"},
    {"i", "parameter", "tunable", "rad/m"},        {"cbreak", "parameter", "tunable", "N/m"},
    {"x0", "parameter", "tunable", "m"},           {"z", "input", "continuous", "m"},
    {"z1", "input", "continuous", "m/s"},          {"z2", "input", "continuous", "m/s2"},
    {"z3", "input", "continuous", "m/s3"},         {"z4", "input", "continuous", "m/s4"},
    {"z5", "input", "continuous", "m/s5"},         {"V", "output", "continuous", "V"},
    {"time", "independent", "continuous", "s"},
};

// The path is joined by the compiler, which requires PELMARO_SOURCE_DIR to be a string literal. If
// the file can't be opened, the parser meets empty input and throws, which fails the calling test.
nlohmann::json exampleParameterFile() {
    std::ifstream in(PELMARO_SOURCE_DIR "/examples/params.json");
    return nlohmann::json::parse(in);
}

TEST(FmuModelDescription, VariablesWithUnitsAndTheExampleStartValues) {
    const nlohmann::json example = exampleParameterFile();
    for (const int version : {3, 2}) {
        const ModelDescription& description = importedFmu(version).description;
        // Together with the lookups by name below, this rules out unlisted variables: 19 different
        // names are found among exactly 19 entries.
        EXPECT_EQ(description.variables.size(), std::size(expectedVariables)) << "no xic, no state";
        std::set<unsigned> references;
        for (const ExpectedVariable& expected : expectedVariables) {
            const DescribedVariable& variable = description.variable(expected.name);
            EXPECT_EQ(variable.causality, expected.causality) << expected.name;
            EXPECT_EQ(variable.variability, expected.variability) << expected.name;
            EXPECT_EQ(variable.unit, expected.unit) << expected.name;
            EXPECT_TRUE(description.units.count(variable.unit)) << "no UnitDefinition for " << variable.unit;
            references.insert(variable.valueReference);
            if (variable.causality == "parameter") {
                ASSERT_TRUE(variable.start.has_value()) << expected.name;
                // Exact equality is intended. The start attribute must carry enough digits to read
                // back as the same double as the number in the JSON file; a value such as
                // 0.123456789 cut to six digits would fail.
                EXPECT_EQ(*variable.start, example.at(expected.name).get<double>()) << expected.name;
            }
            if (variable.causality == "input") {
                // An empty optional never equals a number, so this one comparison requires a start
                // value to be present and to be zero.
                EXPECT_EQ(variable.start, 0.0) << expected.name;
            }
            if (variable.causality == "output") {
                // V is calculated from the parameters and inputs, so it must not offer a start
                // value.
                EXPECT_FALSE(variable.start.has_value());
            }
        }
        // The set drops duplicates: two variables sharing a reference would leave 18 entries for
        // 19 rows.
        EXPECT_EQ(references.size(), std::size(expectedVariables)) << "value references are unique";
        // Exponents of the SI base units: a volt is a watt per ampere, kg.m2.s-3 over A. An ohm is
        // a volt per ampere, which takes the exponent of A from -1 to -2.
        const std::map<std::string, int> volt{{"kg", 1}, {"m", 2}, {"s", -3}, {"A", -1}};
        EXPECT_EQ(description.units.at("V"), volt);
        const std::map<std::string, int> ohm{{"kg", 1}, {"m", 2}, {"s", -3}, {"A", -2}};
        EXPECT_EQ(description.units.at("Ohm"), ohm);
        // The radian counts as a base unit of its own here, although it is dimensionless, so rad/m
        // must keep both exponents.
        const std::map<std::string, int> gearRatio{{"m", -1}, {"rad", 1}};
        EXPECT_EQ(description.units.at("rad/m"), gearRatio);
    }
}

// What a model structure entry refers to: FMI 3.0 by value reference, FMI 2.0 by 1-based index.
std::vector<std::string> referredNames(int version, const std::vector<unsigned>& references) {
    const ModelDescription& description = importedFmu(version).description;
    std::vector<std::string> names;
    for (unsigned reference : references) {
        // Index 1 is the first variable, at position 0. An index of 0 wraps to a huge unsigned
        // number, and `at` then throws instead of reading outside the list.
        if (version == 2) {
            names.push_back(description.variables.at(reference - 1).name);
        } else {
            // A reference that no variable has adds no name, so the result comes out shorter and
            // the caller's comparison fails. Names follow the order of the references, not of the
            // variables.
            for (const DescribedVariable& v : description.variables) {
                if (v.valueReference == reference) names.push_back(v.name);
            }
        }
    }
    return names;
}

TEST(FmuModelDescription, VDependsOnTheSixInputsAndIsAnInitialUnknown) {
    const std::vector<std::string> inputs{"z", "z1", "z2", "z3", "z4", "z5"};
    for (const int version : {3, 2}) {
        const ModelDescription& description = importedFmu(version).description;
        ASSERT_EQ(description.outputs.size(), 1u);
        const DescribedUnknown& output = description.outputs[0];
        // The reference is kept as text and means a value reference or an index depending on the
        // version, hence the conversion and the translation to a name before comparing.
        EXPECT_EQ(referredNames(version, {static_cast<unsigned>(std::stoul(output.reference))}),
                  std::vector<std::string>{"V"});
        EXPECT_EQ(referredNames(version, output.dependencies), inputs);
        // V is linear in the inputs, with factors that change only when tunable parameters do,
        // which is what this kind declares.
        EXPECT_EQ(output.dependencyKinds, std::vector<std::string>(6, "tunable"));

        ASSERT_EQ(description.initialUnknowns.size(), 1u);
        const DescribedUnknown& initial = description.initialUnknowns[0];
        EXPECT_EQ(initial.reference, output.reference);
        const auto known = referredNames(version, initial.dependencies);
        // Only inclusion is checked, because the initial value of V may list more than the inputs
        // among its dependencies. The kinds are then matched to however many there are.
        for (const std::string& input : inputs) EXPECT_NE(std::find(known.begin(), known.end(), input), known.end());
        EXPECT_EQ(initial.dependencyKinds, std::vector<std::string>(initial.dependencies.size(), "dependent"));
        EXPECT_EQ(description.logCategories, std::vector<std::string>{"logStatusError"});
    }
}

TEST(FmuModelDescription, TheBinariesCheckTheToken) {
    const Fmi3Api& fmi3 = fmi3Api();
    const std::string token = importedFmu(3).description.token();
    LogCapture log3;
    fmi3Instance good = fmi3.fmi3InstantiateModelExchange("t", token.c_str(), nullptr, false, true, &log3,
                                                          fmi3CaptureLogger);
    EXPECT_NE(good, nullptr);
    fmi3.fmi3FreeInstance(good);
    std::string other = token;
    // Changes one character and keeps the length: "xay" becomes "xby", and "xcy" becomes "xay".
    // The token must have at least two characters.
    other[1] = other[1] == 'a' ? 'b' : 'a';
    // The wrong token goes to the co-simulation entry and the right one to model exchange, so both
    // ways of instantiating are exercised. A refused call returns null and leaves nothing to free.
    EXPECT_EQ(fmi3.fmi3InstantiateCoSimulation("t", other.c_str(), nullptr, false, true, false, false, nullptr, 0,
                                               &log3, fmi3CaptureLogger, nullptr),
              nullptr);
    EXPECT_TRUE(log3.contains("does not match the model description's " + token)) << log3.all();
    // A null token must be refused as well, and with logging off.
    EXPECT_EQ(fmi3.fmi3InstantiateModelExchange("t", nullptr, nullptr, false, false, &log3, fmi3CaptureLogger),
              nullptr);

    const Fmi2Api& fmi2 = fmi2Api();
    const std::string guid = importedFmu(2).description.token();
    // The difference also matters below, where the 3.0 token serves as the wrong GUID for the 2.0
    // binary.
    EXPECT_NE(guid, token) << "each description has its own token";
    LogCapture log2;
    // The component is handed a pointer to this structure, so it has to stay alive until the
    // component is freed.
    const fmi2CallbackFunctions callbacks = fmi2Callbacks(log2);
    fmi2Component component = fmi2.fmi2Instantiate("t", fmi2CoSimulation, guid.c_str(), nullptr, &callbacks, 0, 1);
    EXPECT_NE(component, nullptr);
    fmi2.fmi2FreeInstance(component);
    EXPECT_EQ(fmi2.fmi2Instantiate("t", fmi2ModelExchange, token.c_str(), nullptr, &callbacks, 0, 1), nullptr);
    EXPECT_TRUE(log2.contains("does not match the model description's " + guid)) << log2.all();
}

}  // namespace
}  // namespace fmu_test
