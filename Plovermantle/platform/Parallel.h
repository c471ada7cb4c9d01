#pragma once

#include <QtGlobal>
#include <functional>

namespace platform {

// Runs body(0) ... body(count - 1) spread over the processor's cores and returns when all have run.
// The calls run on threads of their own, not on the shared pool of background work, so a call made
// from a background job cannot wait on itself. Each index runs exactly once; the order is open.
void parallelFor(qsizetype count, const std::function<void(qsizetype)> &body);

// The number of threads parallelFor uses for the given count.
int parallelWorkerCount(qsizetype count);

} // namespace platform
