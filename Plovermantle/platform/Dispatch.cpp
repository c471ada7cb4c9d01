#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <system_error>

namespace platform {

void postToMain(std::function<void()> step) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
}

void postToMain(QObject *context, std::function<void()> step) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The step goes through the application object (one FIFO for every step), and checks the
    // context only when it runs, so steps for different objects still keep their order.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        app,
        [guard, step = std::move(step)] {
            if (guard)
                step();
        },
        Qt::QueuedConnection);
}

void runInBackground(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

std::thread runOnOwnThread(std::function<void()> job) {
    try {
        return std::thread(job);
    } catch (const std::system_error &) {
        job();
        return {};
    }
}

void waitForBackgroundWork() {
    QThreadPool::globalInstance()->waitForDone();
}

void waitLendingPoolPlace(const std::function<void()> &wait) {
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool->contains(QThread::currentThread())) {
        wait();
        return;
    }
    pool->releaseThread();
    wait();
    pool->reserveThread();
}

void runAfter(QObject *context, std::chrono::milliseconds delay, std::function<void()> step) {
    QTimer::singleShot(delay, context, std::move(step));
}

bool isMainThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace platform
