/*
 * Turns a slot index of the sizes vector into a fixed text, by a switch for the slots with a name
 * of their own and by a small table for the run of checksums.
 */
#include "driving/sizes_slot_names.h"

#include "sfunction_record.h"

namespace drive {

// The result points to a string literal, so the caller may keep it and must not free it.
const char* sizesSlotName(int index) {
    switch (static_cast<SizesSlot>(index)) {
        case SizesSlot::contStateCount: return "contStateCount";
        case SizesSlot::discStateCount: return "discStateCount";
        case SizesSlot::outputPortCount: return "outputPortCount";
        case SizesSlot::inputPortCount: return "inputPortCount";
        case SizesSlot::callIntArg: return "callIntArg";
        case SizesSlot::blockFeedthrough: return "blockFeedthrough";
        case SizesSlot::sampleTimeCount: return "sampleTimeCount";
        case SizesSlot::paramCount: return "paramCount";
        case SizesSlot::intWorkCount: return "intWorkCount";
        case SizesSlot::realWorkCount: return "realWorkCount";
        case SizesSlot::ptrWorkCount: return "ptrWorkCount";
        case SizesSlot::structVersion: return "structVersion";
        case SizesSlot::nonsampledZcCount: return "nonsampledZcCount";
        case SizesSlot::modeCount: return "modeCount";
        case SizesSlot::options: return "options";
        case SizesSlot::declFlags: return "declFlags";
        default: break;
    }
    static const char* const checksums[] = {"checksums[0]", "checksums[1]", "checksums[2]", "checksums[3]"};
    const int first = static_cast<int>(SizesSlot::firstChecksum);
    // The offset from the first checksum picks the text, so first + 2 gives "checksums[2]". The
    // table has four entries, so firstChecksum to lastChecksum may span no more than four slots.
    if (index >= first && index <= static_cast<int>(SizesSlot::lastChecksum)) return checksums[index - first];
    return "unused";
}

}  // namespace drive
