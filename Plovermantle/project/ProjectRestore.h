#pragma once

#include "project/ProjectJSON.h"

#include <QObject>
#include <vector>

// What a project load keeps until its audio has loaded and the timeline has its frames: the saved
// page turns (their page indices are positions in the page list, which keeps an entry it could not
// rebuild as a missing page, and follow their pages through changes of the list and of the format
// as the frames do) and the saved playhead. While it waits, a save writes these (not the still
// empty timeline), with the silences they were recorded against. When the recording cannot be
// loaded (missing, or no audio), they keep waiting, for the next audio the user loads, and a save
// writes them back with the file's own audio paths.
struct VideoEditorViewModel::PendingRestore {
    quint64 generation = 0;
    // The file as it was read, a negative page index taken as none, the silences as they were taken
    // (within the settings' range) and the page turns and the playhead moved with the start silence
    // that was cut. All its frames are restored, also those past the end of a recording that has
    // become shorter. Only the frames, the playhead, the silences, the duration and the audio paths
    // are used.
    ProjectJSON saved;
    // Follows the editor's changes of page positions while the restore waits.
    QMetaObject::Connection following;

    PendingRestore() = default;
    PendingRestore(const PendingRestore &) = delete;
    PendingRestore &operator=(const PendingRestore &) = delete;
    ~PendingRestore() { QObject::disconnect(following); }

    // The saved page turns renumbered and re-placed as the frames on the timeline were.
    void follow(const PageChange &change) {
        for (FrameJSON &frame : saved.frames) {
            Placement placement = frame.placement();
            change.follow(frame.imageIndex, placement);
            frame.setPlacement(placement);
        }
    }
};
