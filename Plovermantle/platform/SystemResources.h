#pragma once

namespace platform {

// The CPUs this process may run on: its affinity mask (taskset, a container's CPU set), not the
// machine's count of cores. At least one.
int usableCpuCount();

// Gives memory the allocator holds but no longer uses back to the system. Encoders free large
// blocks that the allocator would otherwise keep for ever, each thread in a pool of its own.
void releaseFreedMemory();

} // namespace platform
