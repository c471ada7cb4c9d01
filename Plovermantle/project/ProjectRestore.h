#pragma once

#include "project/ProjectJSON.h"

#include <vector>

// What a project load keeps until its audio has loaded and the timeline has its frames: the saved
// page turns, already renumbered to the rebuilt page list, and the saved playhead. While it waits,
// a save writes these (not the still empty timeline), with the silences they were recorded against.
struct VideoEditorViewModel::PendingRestore {
    quint64 generation = 0;
    std::vector<FrameJSON> frames;
    double currentTime = 0;
    double startSilence = 0;
    double endSilence = 0;
};
