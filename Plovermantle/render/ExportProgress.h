#pragma once

#include <QString>
#include <optional>

// What the saving overlay and the log show while the export writes its frames: a report after every
// 100th frame and after the last one (one report when the last is also a 100th). The bar fills to
// 80 % with the frames; the text shows the share of frames written, truncated to a whole per cent.
struct ExportProgressReport {
    double savingProgress = 0;  // (done / total) × 0.8
    QString savingProgressText; // "57%\n2900/5000 frame"
    QString logLine;            // "[Export] 2900/5000 (57%)"
};

// The report due once `done` of `total` frames are written, or none when no report is due then.
std::optional<ExportProgressReport> exportProgressReport(qint64 done, qint64 total);

// Frames reach the file a stretch at a time, so the count may pass several hundreds at once: the
// report due when it goes from `before` to `now` is the one of the last hundred passed (or of the
// last frame), none when it passed none.
std::optional<ExportProgressReport> exportProgressReportBetween(qint64 before, qint64 now, qint64 total);

// The finishing step (the bar at 95 %, "95%\nBefejezés..."): due only once every frame is done,
// never while the encoders still work on some.
std::optional<ExportProgressReport> exportFinishingReport(qint64 done, qint64 total);
