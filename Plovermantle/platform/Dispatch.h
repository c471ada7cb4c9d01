#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <thread>

// The three ways work moves between threads in the editor:
//  - postToMain: run a step on the main thread, after the steps posted before it (FIFO);
//  - runInBackground: run a job on the shared pool of worker threads;
//  - runOnOwnThread: run a job that another background job waits for on a thread of its own;
//  - runAfter: run a step on the main thread once a delay has passed.
// Steps that touch an object take it as the context: when the object is gone the step is dropped.
namespace platform {

void postToMain(std::function<void()> step);
void postToMain(QObject *context, std::function<void()> step);

void runInBackground(std::function<void()> job);
// Starts the job on a thread of its own and gives that thread, for the caller to join. Work that a
// pool job waits for goes here: queued on the pool it could wait behind the very job that waits
// for it (a pool of one thread, on a one-CPU machine, never gets to it). When no thread can be had
// the job runs here and now, and the thread given is not joinable.
std::thread runOnOwnThread(std::function<void()> job);
// Blocks until every job started by runInBackground has ended (used at quit and by tests).
void waitForBackgroundWork();
// Runs wait(), in which a pool job waits for threads of its own, with the job's place in the pool
// lent out meanwhile: what those threads queue on the pool (Qt's own image conversions split
// large images over it) still runs, also on a pool of one thread. Off the pool, just runs wait().
void waitLendingPoolPlace(const std::function<void()> &wait);

void runAfter(QObject *context, std::chrono::milliseconds delay, std::function<void()> step);

bool isMainThread();

} // namespace platform
