// The names of the sizes vector's 40 slots, as the host ABI calls them
// ("contStateCount", ..., "checksums[0]", ...), "unused" for a slot that
// holds nothing.
#pragma once

namespace drive {

const char* sizesSlotName(int index);

}  // namespace drive
