// The block keeps no state outside its record.
//
// Why these checks prove it: between two calls, a loaded shared object can
// keep a value only in (1) its static storage, which is exactly its writable
// PT_LOAD segments (.data, .bss, the GOT); (2) thread-local storage, which
// needs a PT_TLS segment or a TLS function import; (3) memory it obtains and
// keeps a pointer to, which needs an allocator (or a file, the environment,
// a system call) among its imports, since the mxCalloc memory of a call is
// released when the call returns; or (4) memory that the host hands in. So:
// the file has no PT_TLS segment; it imports nothing but the array services
// and a few pure library functions (a whitelist, so nothing slips in); its
// writable segments hold the same bytes before and after simulations of
// instances with other parameters and inputs, after a warm-up that made the
// same kinds of calls (so that lazily bound imports are resolved already);
// and of the host's memory, the parameter arrays are unchanged (the record
// is the block's to write, as the fuzz targets check field by field).
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instance_run.h"
#include "mex_entry.h"

namespace {

using instances::InstanceRun;
using instances::configs;

struct Segment {
    const unsigned char* start;
    size_t size;
};

struct LoadedImage {
    bool found = false;
    bool hasTls = false;
    std::vector<Segment> writable;
};

std::string canonical(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

LoadedImage findLoadedImage(const std::string& path) {
    struct Search {
        std::string wanted;
        LoadedImage image;
    } search{canonical(path.c_str()), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || canonical(info->dlpi_name) != s.wanted) return 0;
            s.image.found = true;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type == PT_TLS) s.image.hasTls = true;
                if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
                    s.image.writable.push_back(
                        {reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr), header.p_memsz});
                }
            }
            return 1;
        },
        &search);
    return search.image;
}

// A byte-wise copy that AddressSanitizer leaves alone: the segments hold the
// redzones that it puts around instrumented globals, which only it may read.
__attribute__((no_sanitize("address"))) std::vector<unsigned char> copyOf(const Segment& segment) {
    std::vector<unsigned char> bytes(segment.size);
    const volatile unsigned char* from = segment.start;  // volatile: no library copy, which ASan checks
    for (size_t i = 0; i < segment.size; ++i) bytes[i] = from[i];
    return bytes;
}

std::vector<std::vector<unsigned char>> snapshot(const LoadedImage& image) {
    std::vector<std::vector<unsigned char>> bytes;
    for (const Segment& segment : image.writable) bytes.push_back(copyOf(segment));
    return bytes;
}

// The undefined dynamic symbols of an ELF file, read from its .dynsym.
std::vector<std::string> importedSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    if (raw.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        std::memcpy(&section, data + header.e_shoff + i * header.e_shentsize, sizeof section);
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        std::memcpy(&strings, data + header.e_shoff + section.sh_link * header.e_shentsize, sizeof strings);
        for (size_t k = 1; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, data + section.sh_offset + k * sizeof symbol, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF) {
                names.emplace_back(reinterpret_cast<const char*>(data + strings.sh_offset + symbol.st_name));
            }
        }
    }
    return names;
}

// The array services, pure library functions and the loader's weak hooks;
// sanitizer builds also call into their runtimes, whose state is theirs,
// not the block's.
bool isAllowedImport(const std::string& name) {
    static const std::set<std::string> allowed{
        "mxIsNumeric", "mxIsDouble", "mxIsLogical", "mxIsComplex", "mxIsSparse", "mxIsEmpty", "mxIsFinite",
        "mxGetNumberOfDimensions_700", "mxGetM", "mxGetN", "mxGetNumberOfElements", "mxGetPr", "mxGetScalar",
        "mxCalloc", "mxCreateDoubleMatrix_700", "mexErrMsgTxt",
        "snprintf", "strcmp", "strlen", "memcpy", "memmove", "memset", "__stack_chk_fail",
        "__cxa_finalize", "__gmon_start__", "_ITM_registerTMCloneTable", "_ITM_deregisterTMCloneTable"};
    const std::array<std::string_view, 4> runtimePrefixes{"__asan_", "__ubsan_", "__sanitizer_", "__lsan_"};
    return allowed.contains(name) || std::any_of(runtimePrefixes.begin(), runtimePrefixes.end(),
                                                 [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// One simulation of each given instance plus the error paths of both kinds
// of call, as a host and a command-line user would make them.
void simulate(const std::vector<instances::InstanceConfig>& table, int steps) {
    for (const auto& config : table) {
        InstanceRun run(config);
        ASSERT_TRUE(run.start());
        for (int k = 0; k < steps; ++k) run.step();
        run.session().methodCall(102);
        run.session().methodCall(112);
        run.session().terminate();
        for (size_t i = 0; i < config.parameters.size(); ++i) {
            EXPECT_EQ(mxGetPr(run.session().record().dialogParams[i])[0], config.parameters[i])
                << "the block changed parameter " << i;
        }
    }
    InstanceRun refused(instances::InstanceConfig{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, std::numeric_limits<double>::infinity()}, 0, 0, 0});
    EXPECT_FALSE(refused.start());

    std::vector<platform::ArrayPtr> owned;
    std::vector<const mxArray*> params;
    for (double value : table.front().parameters) {
        owned.push_back(platform::makeDoubleScalar(value));
        params.push_back(owned.back().get());
    }
    EXPECT_TRUE(platform::commandLineSizes(instances::sharedModule().entry(), params).sizes.has_value());
    mxArray* plhs[1] = {nullptr};
    const mxArray* tooFew[1] = {params.front()};
    EXPECT_TRUE(platform::callEntry(instances::sharedModule().entry(), 1, plhs, 1, tooFew).raisedError.has_value());
    EXPECT_EQ(platform::liveCallocBytes(), 0u);
}

TEST(ModuleState, TheFileCanKeepStateOnlyInStaticStorage) {
    const LoadedImage image = findLoadedImage(instances::sharedModule().path());
    ASSERT_TRUE(image.found) << "the MEX file is not among the loaded objects";
    EXPECT_FALSE(image.hasTls) << "the MEX file has thread-local storage";
    EXPECT_FALSE(image.writable.empty());

    const std::vector<std::string> imports = importedSymbols(instances::sharedModule().path());
    // The reader must see the imports that the block is known to make.
    EXPECT_NE(std::find(imports.begin(), imports.end(), "mxGetPr"), imports.end());
    EXPECT_NE(std::find(imports.begin(), imports.end(), "mexErrMsgTxt"), imports.end());
    for (const std::string& name : imports) {
        EXPECT_TRUE(isAllowedImport(name)) << "the MEX file imports " << name;
    }
}

TEST(ModuleState, SimulationsLeaveTheWritableSegmentsAsTheyWere) {
    const LoadedImage image = findLoadedImage(instances::sharedModule().path());
    ASSERT_TRUE(image.found);
    simulate({configs()[0]}, 50);
    const auto before = snapshot(image);
    simulate({configs()[1], configs()[2], configs()[3]}, 200);
    const auto after = snapshot(image);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(before[i] == after[i]) << "writable segment " << i << " (" << before[i].size()
                                           << " bytes) changed during the simulations";
    }
}

}  // namespace
