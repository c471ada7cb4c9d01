/*
 * Spreads a loop over threads that draw their indices from one shared atomic counter, so a slow
 * index does not hold up the others.
 */
#include "platform/Parallel.h"

#include <QThread>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

int parallelWorkerCount(qsizetype count) {
    // With 8 cores, 3 items give 3 workers, 100 give 8 and none give 0.
    return int(std::clamp<qsizetype>(count, 0, std::max(1, QThread::idealThreadCount())));
}

void parallelFor(qsizetype count, const std::function<void(qsizetype)> &body) {
    const int workers = parallelWorkerCount(count);
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(0, workers - 1)));
    // Starts at 1 because the calling thread is a worker too.
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no more threads to be had: the ones running, and this one, do the rest
        }
    }
    work();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace platform
