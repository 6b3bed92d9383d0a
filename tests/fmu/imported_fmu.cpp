/*
 * Each FMU archive is read, unpacked into a fresh temporary folder and opened with dlopen, and its
 * functions are then looked up into one table per FMI version. The function tables ask importedFmu
 * for their library, which loads both FMUs on the first request, so callers need no set-up call.
 * The loggers at the end turn what an instance reports into records of the LogCapture handed over
 * as its environment.
 */
#include "imported_fmu.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fmu_archive.h"

namespace fmu_test {
namespace {

ImportedFmu import(const std::string& archivePath, const std::string& platformFolder) {
    ImportedFmu fmu;
    fmu.archivePath = archivePath;
    const FmuArchive archive(archivePath);
    fmu.description = parseModelDescription(archive.read("modelDescription.xml"));
    const std::string identifier = fmu.description.interfaces.at("CoSimulation").at("modelIdentifier");
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmaro-fmu-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so pattern must be writable and
    // afterwards holds the folder's real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    fmu.folder = pattern;
    archive.extractTo(fmu.folder);
    const std::string binary = fmu.folder + "/binaries/" + platformFolder + "/" + identifier + ".so";
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps one FMU's symbols from resolving references in the other.
    fmu.library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (fmu.library == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    return fmu;
}

// The unpacked folders go when the process ends; the libraries stay loaded until then.
struct Imports {
    ImportedFmu fmi3 = import(PELMARO_FMI3_ARCHIVE, "x86_64-linux");
    ImportedFmu fmi2 = import(PELMARO_FMI2_ARCHIVE, "linux64");
    ~Imports() {
        std::error_code ignored;
        std::filesystem::remove_all(fmi3.folder, ignored);
        std::filesystem::remove_all(fmi2.folder, ignored);
    }
};

const Imports& imports() {
    // A function-local static is initialized once even when threads race for it, and an import
    // that throws is tried again at the next call.
    static const Imports loaded;
    return loaded;
}

}  // namespace

const ImportedFmu& importedFmu(int version) {
    return version == 3 ? imports().fmi3 : imports().fmi2;
}

const Fmi3Api& fmi3Api() {
    static const Fmi3Api api = [] {
        Fmi3Api loaded;
        const ImportedFmu& fmu = importedFmu(3);
// The declared function gives the pointer type and its spelling the symbol name; function throws
// for a missing symbol, so no table with a null entry is returned.
#define FMU_TEST_LOAD(name) loaded.name = fmu.function<decltype(&::name)>(#name);
        FMI3_FUNCTIONS(FMU_TEST_LOAD)
#undef FMU_TEST_LOAD
        return loaded;
    }();
    return api;
}

const Fmi2Api& fmi2Api() {
    static const Fmi2Api api = [] {
        Fmi2Api loaded;
        const ImportedFmu& fmu = importedFmu(2);
#define FMU_TEST_LOAD(name) loaded.name = fmu.function<decltype(&::name)>(#name);
        FMI2_FUNCTIONS(FMU_TEST_LOAD)
#undef FMU_TEST_LOAD
        return loaded;
    }();
    return api;
}

bool LogCapture::contains(const std::string& text) const {
    for (const LogRecord& record : records) {
        if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string LogCapture::all() const {
    std::string text;
    for (const LogRecord& record : records) text += "[" + record.category + "] " + record.message + "\n";
    return text;
}

void fmi3CaptureLogger(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                       fmi3String message) {
    auto& capture = *static_cast<LogCapture*>(environment);
    // Instances on several threads may share one capture, so the records grow only under its
    // mutex.
    const std::lock_guard lock(capture.mutex);
    capture.records.push_back({status, category ? category : "(null)", message ? message : "(null)"});
}

void fmi2CaptureLogger(fmi2ComponentEnvironment environment, fmi2String /*instanceName*/, fmi2Status status,
                       fmi2String category, fmi2String message, ...) {
    // As an importer does: the message is a printf format, and ## in it stands for #.
    char formatted[1024];
    va_list arguments;
    va_start(arguments, message);
    std::vsnprintf(formatted, sizeof formatted, message, arguments);
    va_end(arguments);
    std::string text;
    // After a doubled # the second one is skipped: "a##b" becomes "a#b", while a single # stays.
    for (const char* at = formatted; *at != '\0'; ++at) {
        text += *at;
        if (at[0] == '#' && at[1] == '#') ++at;
    }
    auto& capture = *static_cast<LogCapture*>(environment);
    const std::lock_guard lock(capture.mutex);
    capture.records.push_back({status, category ? category : "(null)", text});
}

fmi2CallbackFunctions fmi2Callbacks(LogCapture& capture) {
    return fmi2CallbackFunctions{fmi2CaptureLogger, std::calloc, std::free, nullptr, &capture};
}

}  // namespace fmu_test
