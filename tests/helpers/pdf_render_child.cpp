#include "platform/PdfDocument.h"

#include <QString>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The first render of a process sets up state that the PDF library shares between its threads, so
// what goes wrong there goes wrong once per process, and rarely. This program makes many fresh
// processes cheaply: it never renders itself, and forks one child per trial, each of which renders
// pages of the PDF on several threads at once, every thread with a document of its own (as the
// parallel render does), all starting their first page together.
//
//     pdf_render_child <pdf> <trials>
//
// Exits 0 when every trial rendered every page, 1 when one died or failed (a line on standard output
// says how), 2 when the command line is wrong.
namespace {

int renderColdInParallel(const QString &path) {
    // More threads than cores: the more of them reach the first render together, the likelier a
    // fault there shows (bounded, so that a trial stays short on a large machine).
    const int threads = std::clamp(2 * QThread::idealThreadCount(), 16, 64);
    std::latch start(threads);
    std::atomic<bool> allRendered{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto document = platform::PdfDocument::open(path);
            start.arrive_and_wait();
            if (!document || document->pageCount() < 1 ||
                document->renderPage(t % document->pageCount(), 1.0).isNull())
                allRendered = false;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return allRendered ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const int trials = argc == 3 ? std::atoi(argv[2]) : 0;
    if (trials < 1)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    // A trial that aborts is what this looks for, not a core file to keep.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    constexpr int kAtOnce = 2;
    int started = 0;
    int running = 0;
    int died = 0;
    int failed = 0;
    int lastSignal = 0;
    while (started < trials || running > 0) {
        while (started < trials && running < kAtOnce) {
            const pid_t child = fork();
            if (child == 0)
                _exit(renderColdInParallel(path));
            if (child < 0) {
                ++failed;
                break;
            }
            ++started;
            ++running;
        }
        int status = 0;
        if (waitpid(-1, &status, 0) < 0)
            break;
        --running;
        if (WIFSIGNALED(status)) {
            ++died;
            lastSignal = WTERMSIG(status);
        } else if (WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    if (died > 0 || failed > 0)
        std::printf("%d of %d trials died (last by %s), %d failed\n", died, trials,
                    lastSignal ? strsignal(lastSignal) : "none", failed);
    return died > 0 || failed > 0 ? 1 : 0;
}
