#pragma once

// The score the benchmarks render: pages of staves, bar lines, note heads and stems, drawn into a
// PDF with Qt's own writer, so that sharpness and scaling artefacts show at once.
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>

namespace benchfixture {

// Ten systems of staves with bar lines, note heads and stems on each page: fine lines and small
// round shapes, where blur and ringing show at once.
inline void writeScore(const QString &path, int pages) {
    const QSizeF a4(595, 842);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(a4, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        QFont title = painter.font();
        title.setPointSizeF(18);
        painter.setFont(title);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 20, a4.width(), 30), Qt::AlignCenter,
                         QStringLiteral("Etűd — %1. oldal").arg(p + 1));
        const double left = 50, right = a4.width() - 40, gap = 7;
        for (int system = 0; system < 10; ++system) {
            const double top = 80 + system * 74;
            painter.setPen(QPen(Qt::black, 0.8));
            for (int line = 0; line < 5; ++line)
                painter.drawLine(QPointF(left, top + line * gap), QPointF(right, top + line * gap));
            painter.setPen(QPen(Qt::black, 1.0));
            for (int bar = 0; bar <= 4; ++bar) {
                const double x = left + bar * (right - left) / 4;
                painter.drawLine(QPointF(x, top), QPointF(x, top + 4 * gap));
            }
            for (int note = 0; note < 16; ++note) {
                const int step = (note * 5 + system * 3 + p * 4) % 9;
                const double x = left + 18 + note * (right - left - 30) / 16;
                const double y = top + 4 * gap - step * gap / 2;
                painter.save();
                painter.translate(x, y);
                painter.rotate(-20);
                QPainterPath head;
                head.addEllipse(QPointF(0, 0), 4.2, 3.0);
                painter.fillPath(head, (note % 4 == 3) ? QBrush(Qt::NoBrush) : QBrush(Qt::black));
                painter.setPen(QPen(Qt::black, 1.0));
                if (note % 4 == 3)
                    painter.drawPath(head);
                painter.restore();
                painter.setPen(QPen(Qt::black, 0.9));
                painter.drawLine(QPointF(x + 3.9, y - 1), QPointF(x + 3.9, y - 24));
            }
        }
    }
}

} // namespace benchfixture
