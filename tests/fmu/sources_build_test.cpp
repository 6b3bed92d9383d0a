// The FMI 3.0 archive's sources/, built as an importer on another platform
// would build them: the files and compiler options that buildDescription.xml
// names, and nothing else from this project. The binary that comes out
// gives the same bits of V.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <dlfcn.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "drive_voltage_cases.h"
#include "fmu_archive.h"
#include "fmu_runs.h"

namespace fmu_test {
namespace {

// Unpacks the sources from the 3.0 archive into a temporary folder, compiles them with the command
// that the build description yields, and loads the result with dlopen. The parsed description
// supplies the file list and extra options; the language is only checked, since the command fixes
// the C++ standard itself. The loaded functions then run each bit case in an instance of its own.
// Instances are freed before the library is closed, and the folder is removed last.
struct BuildDescription {
    std::vector<std::string> sources;
    std::string language;
    std::string options;
};

// A missing attribute and an empty one both give an empty string. libxml2 returns an allocated
// copy, which is why the text is copied out before the value is freed.
std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

BuildDescription readBuildDescription(const std::string& text) {
    // Text that isn't well-formed gives a null document, hence no root element and an empty
    // result, which the caller's check of the language catches. The parser is told not to use the
    // network.
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "buildDescription.xml", nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    BuildDescription build;
    // A lambda can't name itself, so it receives itself as `self`, and the recursion needs the
    // return type spelled out. The loop covers siblings and the recursion covers children, which
    // keeps the files in document order.
    const auto walk = [&](auto& self, const xmlNode* node) -> void {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string name = reinterpret_cast<const char*>(node->name);
            if (name == "SourceFileSet") {
                build.language = attribute(node, "language");
                build.options = attribute(node, "compilerOptions");
            }
            if (name == "SourceFile") build.sources.push_back(attribute(node, "name"));
            self(self, node->children);
        }
    };
    walk(walk, xmlDocGetRootElement(document.get()));
    return build;
}

TEST(FmuSources, BuildAsTheBuildDescriptionSaysAndGiveTheSameBits) {
    const FmuArchive archive(importedFmu(3).archivePath);
    const BuildDescription build = readBuildDescription(archive.read("sources/buildDescription.xml"));
    ASSERT_EQ(build.language, "C++20");
    ASSERT_FALSE(build.sources.empty());

    std::string folder = (std::filesystem::temp_directory_path() / "pelmaro-fmu-sources-XXXXXX").string();
    // `mkdtemp` overwrites the six X characters in place, so from here on `folder` holds the name
    // of the directory that was created.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    for (const std::string& name : archive.entryNames()) {
        if (name.starts_with("sources/")) {
            std::ofstream(folder + "/" + name.substr(8), std::ios::binary) << archive.read(name);
        }
    }
    // No include path is added, so project headers must come from the unpacked folder or from the
    // description's own options.
    std::string command = std::string(PELMARO_CXX_COMPILER) + " -std=c++20 -O2 -shared -fPIC " + build.options;
    for (const std::string& source : build.sources) command += " " + folder + "/" + source;
    const std::string binary = folder + "/Pelmarostivkane.so";
    command += " -o " + binary + " 2>" + folder + "/compiler.log";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // A shared library may link with undefined symbols. Resolving them all at load time makes a
    // function missing from the listed sources fail here, and not at its first call.
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto instantiate =
        reinterpret_cast<decltype(&fmi3InstantiateCoSimulation)>(dlsym(library, "fmi3InstantiateCoSimulation"));
    const auto enter = reinterpret_cast<decltype(&fmi3EnterInitializationMode)>(dlsym(library, "fmi3EnterInitializationMode"));
    const auto exit = reinterpret_cast<decltype(&fmi3ExitInitializationMode)>(dlsym(library, "fmi3ExitInitializationMode"));
    const auto set = reinterpret_cast<decltype(&fmi3SetFloat64)>(dlsym(library, "fmi3SetFloat64"));
    const auto get = reinterpret_cast<decltype(&fmi3GetFloat64)>(dlsym(library, "fmi3GetFloat64"));
    const auto release = reinterpret_cast<decltype(&fmi3FreeInstance)>(dlsym(library, "fmi3FreeInstance"));
    ASSERT_TRUE(instantiate && enter && exit && set && get && release);

    const std::string token = importedFmu(3).description.token();
    std::vector<fmi3ValueReference> p, u;
    for (const char* name : parameterNames) p.push_back(valueReference(3, name));
    for (const char* name : inputNames) u.push_back(valueReference(3, name));
    const fmi3ValueReference v = valueReference(3, "V");
    for (const VoltageBitCase& c : voltageBitCases) {
        fmi3Instance instance =
            instantiate("built", token.c_str(), nullptr, false, false, false, false, nullptr, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(instance, nullptr);
        double parameters[11], inputs[6], voltage = 0;
        for (int k = 0; k < 11; ++k) parameters[k] = std::bit_cast<double>(c.parameters[k]);
        for (int k = 0; k < 6; ++k) inputs[k] = std::bit_cast<double>(c.inputs[k]);
        // The order follows the FMI states: parameters before initialization mode, inputs within
        // it, and V read before leaving it.
        EXPECT_EQ(set(instance, p.data(), 11, parameters, 11), fmi3OK);
        EXPECT_EQ(enter(instance, false, 0, 0, false, 0), fmi3OK);
        EXPECT_EQ(set(instance, u.data(), 6, inputs, 6), fmi3OK);
        EXPECT_EQ(get(instance, &v, 1, &voltage, 1), fmi3OK);
        EXPECT_EQ(exit(instance), fmi3OK);
        // Comparing bit patterns tells 0.0 from -0.0, which a comparison of doubles would not.
        EXPECT_EQ(std::bit_cast<uint64_t>(voltage), c.expected);
        release(instance);
    }
    dlclose(library);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fmu_test
