#pragma once

#include "model/VideoEditorViewModel.h"

#include <QPointer>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// What a load or a reload of the audio shares between the main thread and its background run.

// The newest run's number. A run whose number is no longer the newest has been superseded: its
// main-queue steps do nothing, and it grows the timeline only while holding the mutex and still
// being the newest, so that a project reset that supersedes first and then empties the timeline
// can never have an old run grow it again.
struct VideoEditorViewModel::AudioRunGate {
    std::mutex growth;
    std::atomic<quint64> generation{0};
};

// One run: copies of everything it needs, taken on the main thread when it starts.
struct VideoEditorViewModel::AudioJob {
    quint64 generation = 0;
    bool isReload = false;
    QString source;            // the file the user chose
    double startSilence = 0.0; // seconds, finite and not negative
    double endSilence = 0.0;
    double volumeBoost = 0.0;                          // per cent, finite and not negative
    qint64 frameShift = 0;                             // reload only: frames the page turns move by
    std::vector<std::pair<qint64, qint64>> savedPairs; // reload only: (frame, page) in frame order
    platform::AudioPlayerFactory playerFactory;
    std::shared_ptr<Frames> frames;
    std::shared_ptr<AudioRunGate> gate;
    QPointer<VideoEditorViewModel> target; // dereferenced on the main thread only

    bool superseded() const { return gate->generation.load() != generation; }
};
