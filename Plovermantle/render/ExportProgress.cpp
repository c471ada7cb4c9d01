/*
 * Builds the progress reports of an export from frame counts alone, keeping no state between
 * calls. For a jump in the count, one function only picks the count that is due and leaves the
 * report to the single-count function. The finishing report has fixed values.
 */
#include "render/ExportProgress.h"

#include <algorithm>
#include <cmath>

std::optional<ExportProgressReport> exportProgressReport(qint64 done, qint64 total) {
    // Zero is a multiple of 100 too, so it needs its own test.
    if (total <= 0 || done <= 0 || done > total || (done % 100 != 0 && done != total))
        return std::nullopt;
    const double share = double(done) / double(total);
    // Truncated, not rounded: 2900 of 5000 is 57 %, as 0.58 × 100 lies just below 58.
    const qint64 percent = qint64(std::trunc(share * 100.0));
    ExportProgressReport report;
    report.savingProgress = share * 0.8;
    report.savingProgressText = QStringLiteral("%1%\n%2/%3 frame").arg(percent).arg(done).arg(total);
    report.logLine = QStringLiteral("[Export] %1/%2 (%3%)").arg(done).arg(total).arg(percent);
    return report;
}

std::optional<ExportProgressReport> exportProgressReportBetween(qint64 before, qint64 now, qint64 total) {
    if (total <= 0 || now <= before || now <= 0)
        return std::nullopt;
    now = std::min(now, total);
    // Going from 250 to 430 of 5000 gives 430 - 30 = 400; from 410 to 430 it is 400 again, already
    // passed, so nothing is due.
    const qint64 due = now == total ? total : now - now % 100;
    if (due <= before)
        return std::nullopt;
    return exportProgressReport(due, total);
}

std::optional<ExportProgressReport> exportFinishingReport(qint64 done, qint64 total) {
    if (done < total)
        return std::nullopt;
    ExportProgressReport report;
    report.savingProgress = 0.95;
    report.savingProgressText = QStringLiteral("95%\nBefejezés...");
    report.logLine = QStringLiteral("[Export] Writer finishWriting...");
    return report;
}
