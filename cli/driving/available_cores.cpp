#include "driving/available_cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace drive {

unsigned availableCores() {
    // The affinity mask, not the machine's count: under taskset or a
    // container's CPU set the other cores would only make threads wait.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace drive
