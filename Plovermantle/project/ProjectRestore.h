#pragma once

#include "project/ProjectJSON.h"

#include <vector>

// What a project load keeps until its audio has loaded and the timeline has its frames: the saved
// page turns, already renumbered to the rebuilt page list, and the saved playhead. While it waits,
// a save writes these (not the still empty timeline), with the silences they were recorded against.
// When the recording cannot be loaded (missing, or no audio), they keep waiting, for the next audio
// the user loads, and a save writes them back with the file's own audio paths.
struct VideoEditorViewModel::PendingRestore {
    quint64 generation = 0;
    // The file as it was read, its frames renumbered to the rebuilt page list. Only the frames, the
    // playhead, the silences, the duration and the audio paths are used.
    ProjectJSON saved;
};
