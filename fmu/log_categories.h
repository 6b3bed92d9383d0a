// Which of the FMU's log categories are on, as both standards switch them:
// all at once, or by name.
#ifndef PELMAROSTIVKANE_FMU_LOG_CATEGORIES_H
#define PELMAROSTIVKANE_FMU_LOG_CATEGORIES_H

#include <stddef.h>

#include "model_core.h"

namespace fmu {

struct LogCategories {
    bool on[logCategoryCount];
};

void switchAllCategories(LogCategories& categories, bool on);
// With no names, every category; an unknown name changes nothing and is refused.
bool switchCategories(LogCategories& categories, bool on, size_t count, const char* const* names,
                      Message& message);

}  // namespace fmu

#endif
