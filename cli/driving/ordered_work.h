// A sequence of items worked on by a fixed set of threads and handed back
// in its own order: the calling thread fills slots with the next items and
// commits the finished ones one after the other, while the workers do the
// work in between in whatever order they get to it. At most `slots` items
// are in flight, so the memory of a run is that of its slots however long
// the sequence.
#pragma once

#include <cstddef>
#include <functional>

namespace drive {

struct OrderedWorkSteps {
    // Puts the next item into the slot; false once there is none.
    std::function<bool(std::size_t slot)> fill;
    // Does an item's work on worker thread `worker` (0 .. workers - 1). An
    // exception is kept and rethrown when the item's turn comes.
    std::function<void(unsigned worker, std::size_t slot)> work;
    // Takes a finished item, in the sequence's order.
    std::function<void(std::size_t slot)> commit;
    // Optional: told, when the run ends early by an exception, before the
    // workers are joined (work that waits on other items must stop waiting).
    std::function<void()> abandon;
};

// Runs the sequence to its end on `workers` threads. Should fill or commit
// throw (or an item's work, at its turn), no further item is begun, the
// workers finish what they hold and are joined, and the exception goes on.
void runOrderedWork(unsigned workers, std::size_t slots, const OrderedWorkSteps& steps);

}  // namespace drive
