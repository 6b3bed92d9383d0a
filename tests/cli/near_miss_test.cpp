// The name a slip of the fingers meant, and no guess where there was none.
#include <gtest/gtest.h>

#include "near_miss.h"

namespace {

TEST(NearMiss, SuggestsOnlyWhatASlipExplains) {
    const std::vector<std::string> names = {"--params", "--plant", "--plot", "-o", "-q", "R", "m", "cbreak"};
    const std::pair<const char*, const char*> cases[] = {
        {"--param", "--params"},   // a letter left out
        {"--paramss", "--params"}, // doubled
        {"--pramas", "--params"},  // two pairs of neighbours swapped
        {"--Params", "--params"},  // case is no slip at all
        {"-params", "--params"},   // one dash
        {"--plnat", "--plant"},    // swapped
        {"--plott", "--plot"},
        {"cbrake", "cbreak"},      // two edits in a long name
        {"-O", "-o"},              // the case of a one-letter name
        {"r", "R"},
        {"-x", ""},                // one letter is too short to guess from
        {"M2", ""},
        {"--colour", ""},
        {"--parameters", ""},      // four letters more: another word
    };
    for (const auto& [typed, meant] : cases) {
        EXPECT_EQ(drive::nearMiss(typed, names).value_or(""), meant) << typed;
    }
}

}  // namespace
