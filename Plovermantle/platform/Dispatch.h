#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

// The three ways work moves between threads in the editor:
//  - postToMain: run a step on the main thread, after the steps posted before it (FIFO);
//  - runInBackground: run a job on the shared pool of worker threads;
//  - runAfter: run a step on the main thread once a delay has passed.
// Steps that touch an object take it as the context: when the object is gone the step is dropped.
namespace platform {

void postToMain(std::function<void()> step);
void postToMain(QObject *context, std::function<void()> step);

void runInBackground(std::function<void()> job);
// Blocks until every job started by runInBackground has ended (used at quit and by tests).
void waitForBackgroundWork();

void runAfter(QObject *context, std::chrono::milliseconds delay, std::function<void()> step);

bool isMainThread();

} // namespace platform
