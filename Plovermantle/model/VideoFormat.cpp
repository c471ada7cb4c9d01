/*
 * Turns a format into text that fromRawValue() reads back to the same format, and into its canvas
 * size.
 */
#include "model/VideoFormat.h"

std::optional<VideoFormat> VideoFormat::fromRawValue(const QString &raw) {
    if (raw == QLatin1String("16:9"))
        return VideoFormat(landscape);
    if (raw == QLatin1String("9:16"))
        return VideoFormat(portrait);
    return std::nullopt;
}

QString VideoFormat::rawValue() const {
    // Any value but landscape counts as portrait, as in size().
    return m_value == landscape ? QStringLiteral("16:9") : QStringLiteral("9:16");
}

QSizeF VideoFormat::size() const { return m_value == landscape ? QSizeF(1920, 1080) : QSizeF(1080, 1920); }
