#pragma once

#include <QSizeF>
#include <QString>
#include <array>
#include <optional>

// The output format of the movie: its canvas is also the canvas pages are placed on.
class VideoFormat {
public:
    enum Case { landscape, portrait };

    constexpr VideoFormat(Case value = landscape) : m_value(value) {}

    // Exactly "16:9" or "9:16"; any other text gives none.
    static std::optional<VideoFormat> fromRawValue(const QString &raw);
    static constexpr std::array<Case, 2> allCases{landscape, portrait};

    QString rawValue() const;
    QSizeF size() const; // pixels: 1920×1080 or 1080×1920
    double aspectRatio() const { return size().width() / size().height(); }
    constexpr Case value() const { return m_value; }

    friend constexpr bool operator==(VideoFormat a, VideoFormat b) { return a.m_value == b.m_value; }

private:
    Case m_value;
};
