/*
 * Turns change notices of the editor into one queued call of the view's sync callback.
 */
#include "panels/StateFollower.h"

#include "model/VideoEditorViewModel.h"

StateFollower::StateFollower(VideoEditorViewModel &vm, QObject *view, std::function<void()> sync)
    : QObject(view)
    , m_sync(std::move(sync)) {
    connect(&vm, &VideoEditorViewModel::objectWillChange, this, &StateFollower::schedule);
}

void StateFollower::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the sync runs, so that a change made during it schedules another one.
            m_pending = false;
            m_sync();
        },
        Qt::QueuedConnection);
}
