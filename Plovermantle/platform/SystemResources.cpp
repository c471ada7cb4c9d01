/*
 * Asks the Linux scheduler and the C library's allocator about this process's share of the
 * machine.
 */
#include "platform/SystemResources.h"

#include <algorithm>
#include <malloc.h>
#include <sched.h>
#include <thread>

namespace platform {

int usableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // Used when the mask cannot be read; the hardware count may be 0 when unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace platform
