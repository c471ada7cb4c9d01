#pragma once

// The score and the recording the benchmarks work on: A4 pages engraved the way a notation program
// sets them (title, systems of two staves with clefs, key and time signatures, beamed and flagged
// notes, ledger lines, slurs, dynamics, bar numbers), drawn into a PDF with Qt's own writer, and a
// recording of a melody with a changing tone, loudness and a little breath noise. Fine lines and
// small round shapes show blur and ringing at once.
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>
#include <cmath>
#include <vector>

namespace benchfixture {

namespace detail {

// A treble clef, roughly: a spiral round the G line with a stem through it and a hook below.
inline void drawTrebleClef(QPainter &painter, double x, double top, double gap) {
    QPainterPath clef;
    const double g = top + 3 * gap; // the G line
    clef.moveTo(x + 0.6 * gap, g + 3.2 * gap);
    clef.cubicTo(x - 0.6 * gap, g + 3.4 * gap, x - 0.4 * gap, g + 2.2 * gap, x + 0.4 * gap, g + 2.3 * gap);
    clef.cubicTo(x + 1.6 * gap, g + 2.4 * gap, x + 1.2 * gap, g - 4.5 * gap, x + 0.9 * gap, g - 5.2 * gap);
    clef.cubicTo(x - 0.2 * gap, g - 3.6 * gap, x - 1.2 * gap, g - 1.8 * gap, x - 0.8 * gap, g + 0.2 * gap);
    clef.cubicTo(x - 0.4 * gap, g + 1.3 * gap, x + 1.8 * gap, g + 1.2 * gap, x + 1.7 * gap, g - 0.2 * gap);
    clef.cubicTo(x + 1.6 * gap, g - 1.2 * gap, x + 0.2 * gap, g - 1.1 * gap, x + 0.3 * gap, g);
    painter.setPen(QPen(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clef);
}

// A bass clef: a hooked curve and its two dots.
inline void drawBassClef(QPainter &painter, double x, double top, double gap) {
    QPainterPath clef;
    clef.moveTo(x, top + 1.2 * gap);
    clef.cubicTo(x + 0.1 * gap, top - 0.2 * gap, x + 2.4 * gap, top - 0.2 * gap, x + 2.3 * gap,
                 top + 1.4 * gap);
    clef.cubicTo(x + 2.2 * gap, top + 2.8 * gap, x + 0.8 * gap, top + 3.6 * gap, x - 0.2 * gap,
                 top + 4.0 * gap);
    painter.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clef);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(x, top + 1.1 * gap), 0.45 * gap, 0.45 * gap);
    painter.drawEllipse(QPointF(x + 3.0 * gap, top + 0.5 * gap), 0.25 * gap, 0.25 * gap);
    painter.drawEllipse(QPointF(x + 3.0 * gap, top + 1.5 * gap), 0.25 * gap, 0.25 * gap);
}

inline void drawSharp(QPainter &painter, double x, double y, double gap) {
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawLine(QPointF(x - 0.2 * gap, y - 1.3 * gap), QPointF(x - 0.2 * gap, y + 1.5 * gap));
    painter.drawLine(QPointF(x + 0.3 * gap, y - 1.5 * gap), QPointF(x + 0.3 * gap, y + 1.3 * gap));
    painter.setPen(QPen(Qt::black, 1.3));
    painter.drawLine(QPointF(x - 0.6 * gap, y - 0.3 * gap), QPointF(x + 0.7 * gap, y - 0.6 * gap));
    painter.drawLine(QPointF(x - 0.6 * gap, y + 0.6 * gap), QPointF(x + 0.7 * gap, y + 0.3 * gap));
}

// A deterministic stream of small numbers, so that every run draws the same score.
struct Dice {
    quint32 state;
    int roll(int sides) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 16) % quint32(sides));
    }
};

// The header of a WAV file of 32-bit float samples, for the given number of sample frames.
inline void writeFloatWavHeader(QFile &file, qint64 frames, int rate, int channels) {
    auto put32 = [&](quint32 v) { file.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](quint16 v) { file.write(reinterpret_cast<const char *>(&v), 2); };
    const quint32 bytes = quint32(frames * channels * 4);
    file.write("RIFF");
    put32(36 + bytes);
    file.write("WAVEfmt ");
    put32(16);
    put16(3);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * channels * 4));
    put16(quint16(channels * 4));
    put16(32);
    file.write("data");
    put32(bytes);
}

} // namespace detail

// Pages of a piano piece on A4: six systems of a treble and a bass staff a page, four bars a system.
inline void writeScore(const QString &path, int pages) {
    using namespace detail;
    const QSizeF a4(595, 842);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Etűd"));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    Dice dice{7};
    const double gap = 6.2; // staff space
    const double left = 56, right = a4.width() - 42;
    int barNumber = 1;
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        QFont font(QStringLiteral("DejaVu Serif"));
        painter.setPen(Qt::black);
        if (p == 0) {
            font.setPointSizeF(22);
            painter.setFont(font);
            painter.drawText(QRectF(0, 34, a4.width(), 34), Qt::AlignCenter, QStringLiteral("Etűd C-dúrban"));
            font.setPointSizeF(10);
            font.setItalic(true);
            painter.setFont(font);
            painter.drawText(QRectF(left, 72, 200, 14), Qt::AlignLeft, QStringLiteral("Allegretto"));
            painter.drawText(QRectF(right - 200, 72, 200, 14), Qt::AlignRight,
                             QStringLiteral("Kovács Ilona (1921–1987)"));
        } else {
            font.setPointSizeF(9);
            painter.setFont(font);
            painter.drawText(QRectF(0, 30, a4.width(), 14), Qt::AlignCenter, QString::number(p + 1));
        }
        const double firstTop = p == 0 ? 112 : 70;
        const int systems = p == 0 ? 6 : 7;
        for (int system = 0; system < systems; ++system) {
            const double trebleTop = firstTop + system * 104;
            const double bassTop = trebleTop + 10 * gap;
            // Staff lines, the brace line and the bar lines through both staves.
            painter.setPen(QPen(Qt::black, 0.45));
            for (double top : {trebleTop, bassTop})
                for (int line = 0; line < 5; ++line)
                    painter.drawLine(QPointF(left, top + line * gap), QPointF(right, top + line * gap));
            painter.setPen(QPen(Qt::black, 0.8));
            painter.drawLine(QPointF(left, trebleTop), QPointF(left, bassTop + 4 * gap));
            QPainterPath brace;
            brace.moveTo(left - 4, trebleTop);
            brace.cubicTo(left - 10, trebleTop + 8 * gap, left - 2, bassTop - 2 * gap, left - 9,
                          (trebleTop + bassTop + 4 * gap) / 2);
            brace.cubicTo(left - 2, bassTop + 2 * gap, left - 10, bassTop - 2 * gap, left - 4,
                          bassTop + 4 * gap);
            painter.setPen(QPen(Qt::black, 1.6));
            painter.drawPath(brace);
            font.setItalic(false);
            font.setPointSizeF(7);
            painter.setFont(font);
            painter.drawText(QPointF(left, trebleTop - 8), QString::number(barNumber));

            drawTrebleClef(painter, left + 9, trebleTop, gap);
            drawBassClef(painter, left + 7, bassTop, gap);
            double x = left + 28;
            drawSharp(painter, x, trebleTop, gap); // G major: F sharp on the top line
            drawSharp(painter, x, bassTop + gap, gap);
            x += 10;
            if (system == 0 && p == 0) {
                QFont digits(QStringLiteral("DejaVu Serif"));
                digits.setBold(true);
                digits.setPixelSize(int(2.6 * gap));
                painter.setFont(digits);
                for (double top : {trebleTop, bassTop}) {
                    painter.drawText(QPointF(x, top + 2 * gap - 1), QStringLiteral("3"));
                    painter.drawText(QPointF(x, top + 4 * gap - 1), QStringLiteral("4"));
                }
                x += 14;
            }
            const double barWidth = (right - x) / 4;
            for (int bar = 0; bar < 4; ++bar, ++barNumber) {
                const double barLeft = x + bar * barWidth;
                painter.setPen(QPen(Qt::black, 0.8));
                const double barLine = barLeft + barWidth;
                painter.drawLine(QPointF(barLine, trebleTop), QPointF(barLine, bassTop + 4 * gap));
                // Treble: six beamed eighths in pairs; bass: a half note and a quarter.
                std::vector<QPointF> heads;
                for (int n = 0; n < 6; ++n) {
                    const int step = 2 + dice.roll(9) - (n % 2); // staff positions from the bottom line
                    heads.push_back(QPointF(barLeft + 10 + n * (barWidth - 16) / 6,
                                            trebleTop + 4 * gap - step * gap / 2));
                }
                for (int n = 0; n < 6; ++n) {
                    const QPointF h = heads[size_t(n)];
                    painter.save();
                    painter.translate(h);
                    painter.rotate(-22);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(Qt::black);
                    painter.drawEllipse(QPointF(0, 0), 0.66 * gap, 0.46 * gap);
                    painter.restore();
                    // Ledger lines above and below the staff.
                    painter.setPen(QPen(Qt::black, 0.55));
                    for (double y = trebleTop - gap; y >= h.y() - 0.1; y -= gap)
                        painter.drawLine(QPointF(h.x() - 0.9 * gap, y), QPointF(h.x() + 0.9 * gap, y));
                    for (double y = trebleTop + 5 * gap; y <= h.y() + 0.1; y += gap)
                        painter.drawLine(QPointF(h.x() - 0.9 * gap, y), QPointF(h.x() + 0.9 * gap, y));
                }
                for (int pair = 0; pair < 3; ++pair) {
                    const QPointF a = heads[size_t(2 * pair)], b = heads[size_t(2 * pair + 1)];
                    const bool up = (a.y() + b.y()) / 2 > trebleTop + 2 * gap;
                    const double dx = up ? 0.6 * gap : -0.6 * gap;
                    const double beamY =
                        up ? std::min(a.y(), b.y()) - 3.3 * gap : std::max(a.y(), b.y()) + 3.3 * gap;
                    painter.setPen(QPen(Qt::black, 0.65));
                    painter.drawLine(QPointF(a.x() + dx, a.y()), QPointF(a.x() + dx, beamY));
                    painter.drawLine(QPointF(b.x() + dx, b.y()), QPointF(b.x() + dx, beamY));
                    painter.setPen(QPen(Qt::black, 0.5 * gap, Qt::SolidLine, Qt::FlatCap));
                    painter.drawLine(QPointF(a.x() + dx, beamY + (up ? 0.25 : -0.25) * gap),
                                     QPointF(b.x() + dx, beamY + (up ? 0.25 : -0.25) * gap));
                }
                for (int n = 0; n < 2; ++n) {
                    const int step = 1 + dice.roll(6);
                    const QPointF h(barLeft + 12 + n * barWidth * 0.55, bassTop + 4 * gap - step * gap / 2);
                    painter.save();
                    painter.translate(h);
                    painter.rotate(-22);
                    QPainterPath head;
                    head.addEllipse(QPointF(0, 0), 0.66 * gap, 0.46 * gap);
                    if (n == 0) {
                        QPainterPath hole;
                        hole.addEllipse(QPointF(0, 0), 0.5 * gap, 0.2 * gap);
                        head = head.subtracted(hole);
                    }
                    painter.fillPath(head, Qt::black);
                    painter.restore();
                    painter.setPen(QPen(Qt::black, 0.65));
                    painter.drawLine(QPointF(h.x() - 0.6 * gap, h.y()),
                                     QPointF(h.x() - 0.6 * gap, h.y() + 3.4 * gap));
                    if (n == 0) { // the half note is dotted
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(Qt::black);
                        painter.drawEllipse(QPointF(h.x() + 1.3 * gap, h.y() - 0.3 * gap), 0.18 * gap,
                                            0.18 * gap);
                    }
                }
                if (bar % 2 == 0) { // a slur over the bar's first four notes
                    const QPointF a = heads[0], b = heads[3];
                    const double y = std::min(std::min(a.y(), b.y()), trebleTop) - 1.6 * gap;
                    QPainterPath slur;
                    slur.moveTo(a.x(), y + gap);
                    slur.cubicTo(a.x() + 8, y - 0.6 * gap, b.x() - 8, y - 0.6 * gap, b.x(), y + gap);
                    slur.cubicTo(b.x() - 8, y - 0.2 * gap, a.x() + 8, y - 0.2 * gap, a.x(), y + gap);
                    painter.setPen(QPen(Qt::black, 0.3));
                    painter.setBrush(Qt::black);
                    painter.drawPath(slur);
                }
                if (dice.roll(3) == 0) {
                    QFont dynamic(QStringLiteral("DejaVu Serif"));
                    dynamic.setItalic(true);
                    dynamic.setBold(true);
                    dynamic.setPixelSize(int(1.9 * gap));
                    painter.setFont(dynamic);
                    const char *marks[] = {"p", "mf", "f", "pp", "cresc."};
                    painter.drawText(QPointF(barLeft + 8, trebleTop + 8.2 * gap),
                                     QString::fromLatin1(marks[dice.roll(5)]));
                }
            }
        }
        if (p + 1 == pages) { // the final double bar
            const double top = firstTop + (systems - 1) * 104;
            painter.setPen(QPen(Qt::black, 2.2));
            painter.drawLine(QPointF(right - 1.2, top), QPointF(right - 1.2, top + 14 * gap));
        }
    }
}

// A mono melody doubled to stereo at 44.1 kHz, 32-bit float: notes of a quarter to a half second
// with a soft attack and decay, a changing mix of partials, a slow swell and a little noise; the
// recording is framed by the given seconds of silence before and after it, as the editor pads it.
inline bool writeRecording(const QString &path, double seconds, double silenceBefore = 0,
                           double silenceAfter = 0) {
    const int rate = 44100, channels = 2;
    const qint64 lead = qint64(silenceBefore * rate);
    const qint64 body = qint64(seconds * rate);
    const qint64 frames = lead + body + qint64(silenceAfter * rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    detail::writeFloatWavHeader(file, frames, rate, channels);
    detail::Dice dice{11};
    const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
    qint64 noteStart = 0, noteLength = rate / 4;
    double pitch = 392.0, phase = 0;
    quint32 noise = 1;
    std::vector<float> block;
    for (qint64 start = 0; start < frames; start += rate) {
        const qint64 end = std::min(frames, start + rate);
        block.clear();
        for (qint64 i = start; i < end; ++i) {
            float v = 0;
            const qint64 k = i - lead;
            if (k >= 0 && k < body) {
                if (k - noteStart >= noteLength) {
                    noteStart = k;
                    noteLength = rate / 4 * (1 + dice.roll(2));
                    pitch = 196.0 * std::pow(2.0, scale[dice.roll(10)] / 12.0);
                }
                const double t = double(k - noteStart) / rate;
                const double envelope = std::min(1.0, t / 0.02) * std::exp(-2.5 * t);
                const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * double(k) / rate / 13.0);
                phase += 2 * M_PI * pitch / rate;
                const double brightness = 0.3 + 0.2 * std::sin(2 * M_PI * double(k) / rate / 7.0);
                noise = noise * 1664525u + 1013904223u;
                v = float(swell * envelope *
                              (0.45 * std::sin(phase) + brightness * std::sin(2 * phase) +
                               0.12 * std::sin(3 * phase)) +
                          0.004 * (double(noise >> 8) / double(1 << 24) - 0.5));
            }
            block.push_back(v);
            block.push_back(v * 0.92f);
        }
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(float)));
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace benchfixture
