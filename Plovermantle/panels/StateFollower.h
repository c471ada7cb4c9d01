#pragma once

#include <QObject>
#include <functional>

class VideoEditorViewModel;

// Lets a view follow the state object: the editor notifies before each change, so the view reads
// the state once the change is in, on the next turn of the event loop, and once only for a burst of
// changes. The follower is a child of its view and dies with it, taking any pending call along.
class StateFollower : public QObject {
public:
    StateFollower(VideoEditorViewModel &vm, QObject *view, std::function<void()> sync);

    // Asks for one more sync, as a change of the state does.
    void schedule();

private:
    std::function<void()> m_sync;
    bool m_pending = false;
};
