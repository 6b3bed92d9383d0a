// A sequence of items worked on by a fixed set of threads and handed back
// in its own order: the calling thread fills slots with the next items and
// commits the finished ones one after the other, while the workers do the
// work in between in whatever order they get to it. At most `slots` items
// are in flight, so the memory of a run is that of its slots however long
// the sequence.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace drive {

// What an item's work may leave for later: tasks it posts, which run on the
// workers ahead of the items not yet begun, and the item's finish, which
// one of them, or the work itself, calls once.
class OrderedWorkLater {
public:
    // A task that finishes the item in `slot`: while the committing thread
    // waits for that item, it may run the task itself, as worker `workers`
    // (one after the last).
    virtual void post(std::size_t slot, std::function<void(unsigned worker)> task) = 0;
    // The item is done; `error`, if any, is rethrown at its turn.
    virtual void finish(std::size_t slot, std::exception_ptr error = nullptr) = 0;

protected:
    ~OrderedWorkLater() = default;
};

struct OrderedWorkSteps {
    // Puts the next item into the slot; false once there is none.
    std::function<bool(std::size_t slot)> fill;
    // Does an item's work on worker thread `worker` (0 .. workers - 1). An
    // exception is kept and rethrown when the item's turn comes.
    std::function<void(unsigned worker, std::size_t slot)> work;
    // Takes a finished item, in the sequence's order.
    std::function<void(std::size_t slot)> commit;
    // Optional, in place of `work`: the item is finished only by
    // later.finish(slot), or by an exception out of this call. A posted
    // task must not throw: it finishes its item with the error.
    std::function<void(unsigned worker, std::size_t slot, OrderedWorkLater& later)> workLater;
};

// Runs the sequence to its end on `workers` threads. Should fill or commit
// throw (or an item's work, at its turn), no further item is begun, the
// workers finish what they hold and are joined, and the exception goes on.
void runOrderedWork(unsigned workers, std::size_t slots, const OrderedWorkSteps& steps);

}  // namespace drive
