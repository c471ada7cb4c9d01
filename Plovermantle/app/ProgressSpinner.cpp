/*
 * Paints a ring of spokes shaded by one step counter, which a timer advances, with a repaint each
 * time, only while the widget is shown.
 */
#include "app/ProgressSpinner.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

namespace {
// Twelve steps of 80 ms turn the ring once in 0.96 s.
constexpr int kStepIntervalMs = 80;
}

ProgressSpinner::ProgressSpinner(QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = side / 2.0;
    const double inner = outer * 0.45;
    QPen pen(m_color, std::max(1.5, side / 12.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; those behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor color = m_color;
        // Alpha falls evenly from 1.0 at age 0 to 0.2 at age 11.
        color.setAlphaF(float(1.0 - 0.8 * age / double(kSpokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        // Ends half a pen width early to leave room for the round cap: at side 32, the line stops
        // at 14.67 and its cap at 16.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}

void ProgressSpinner::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % kSpokes;
    update();
}

void ProgressSpinner::showEvent(QShowEvent *) {
    m_timer.start(kStepIntervalMs, this);
}

void ProgressSpinner::hideEvent(QHideEvent *) {
    // The step is kept, so the ring resumes where it stopped.
    m_timer.stop();
}
