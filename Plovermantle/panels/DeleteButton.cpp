/*
 * Wires the click to a replaceable callback and paints a centred disc with a cross, darker while
 * the button is held down.
 */
#include "panels/DeleteButton.h"

#include "panels/SymbolPainter.h"

#include <QPainter>

DeleteButton::DeleteButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_action(std::move(action)) {
    setAccessibleName(QStringLiteral("Törlés"));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    // m_action is read at the time of the click, so setAction() needs no new connection. With an
    // empty action the click does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void DeleteButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor red(255, 0, 0);
    // A factor of 125 divides the brightness by 1.25, so 255 becomes 204.
    if (isDown())
        red = red.darker(125);
    painter.setBrush(red);
    const qreal side = std::min(width(), height());
    const QRectF disc((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawEllipse(disc);
    // The cross at about the size of a 13 pt symbol on a 32 pt disc.
    const qreal mark = side * 0.42;
    SymbolPainter::paint(painter, QStringLiteral("xmark"),
                         QRectF(disc.center().x() - mark / 2, disc.center().y() - mark / 2, mark, mark),
                         Qt::white);
}
