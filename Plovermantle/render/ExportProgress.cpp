#include "render/ExportProgress.h"

#include <cmath>

std::optional<ExportProgressReport> exportProgressReport(qint64 done, qint64 total) {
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
