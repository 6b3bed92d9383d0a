/*
 * Turns log categories on or off in a caller's LogCategories, by names looked up in
 * logCategoryTable. A request by name is all or nothing: the names are checked in one pass and
 * applied in a second.
 */
#include "log_categories.h"

#include <string.h>

namespace fmu {
namespace {

int categoryIndex(const char* name) {
    for (unsigned k = 0; k < logCategoryCount; ++k) {
        if (strcmp(logCategoryTable[k].name, name) == 0) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace

void switchAllCategories(LogCategories& categories, bool on) {
    for (bool& category : categories.on) category = on;
}

bool switchCategories(LogCategories& categories, bool on, size_t count, const char* const* names,
                      Message& message) {
    // Comes before the null test, as names may be null when there are none.
    if (count == 0) {
        switchAllCategories(categories, on);
        return true;
    }
    if (names == nullptr) {
        setMessage(message, "%zu categories, but no array of their names", count);
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        if (names[k] == nullptr || categoryIndex(names[k]) < 0) {
            setMessage(message, "unknown log category \"%s\" (the FMU's: %s)", names[k] ? names[k] : "(null)",
                       logCategoryTable[0].name);
            return false;
        }
    }
    // Every name was found above, so categoryIndex cannot give -1 here.
    for (size_t k = 0; k < count; ++k) categories.on[categoryIndex(names[k])] = on;
    return true;
}

}  // namespace fmu
