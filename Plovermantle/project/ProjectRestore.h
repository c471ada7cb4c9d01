#pragma once

#include "project/ProjectJSON.h"

#include <vector>

// What a project load keeps until its audio has loaded and the timeline has its frames: the saved
// page turns (their page indices are positions in the page list, which keeps an entry it could not
// rebuild as a missing page, and follow their pages through changes of the list as the frames do)
// and the saved playhead. While it waits, a save writes these (not the still empty timeline), with
// the silences they were recorded against. When the recording cannot be loaded (missing, or no
// audio), they keep waiting, for the next audio the user loads, and a save writes them back with
// the file's own audio paths.
struct VideoEditorViewModel::PendingRestore {
    quint64 generation = 0;
    // The file as it was read, a negative page index taken as none and the silences as they were
    // taken (within the settings' range). All its frames are restored, also those past the end of a
    // recording that has become shorter. Only the frames, the playhead, the silences, the duration
    // and the audio paths are used; a change of format re-places the frames' rectangles, as it does
    // those on the timeline.
    ProjectJSON saved;
};
