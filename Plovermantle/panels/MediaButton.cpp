#include "panels/MediaButton.h"

#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <cmath>

namespace {
qreal sanitizedSize(qreal size) {
    return std::isfinite(size) && size > 0 ? std::min<qreal>(size, 1000) : MediaButton::kDefaultSize;
}

// What a screen reader says for the button: what its symbol means, in the window's language; a
// symbol without a description of its own is told by its name.
QString accessibleNameFor(const QString &icon) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("backward.end.fill"), QStringLiteral("Ugrás az elejére")},
        {QStringLiteral("play.fill"), QStringLiteral("Lejátszás")},
        {QStringLiteral("pause.fill"), QStringLiteral("Szünet")},
        {QStringLiteral("stop.fill"), QStringLiteral("Leállítás")},
        {QStringLiteral("record.circle"), QStringLiteral("Felvétel")},
        {QStringLiteral("record.circle.fill"), QStringLiteral("Felvétel leállítása")},
    };
    return names.value(icon, icon);
}
} // namespace

MediaButton::MediaButton(const QString &icon, qreal size, const QColor &color, bool isEnabled,
                         std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_size(sanitizedSize(size))
    , m_color(color)
    , m_action(std::move(action)) {
    setEnabled(isEnabled);
    // The space bar plays and pauses from anywhere in the window: no bar button takes the focus,
    // or a focused one would be pressed by it too.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(accessibleNameFor(icon));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

MediaButton::MediaButton(const QString &icon, std::function<void()> action, QWidget *parent)
    : MediaButton(icon, kDefaultSize, Qt::white, true, std::move(action), parent) {}

void MediaButton::setIconName(const QString &icon) {
    if (icon == m_icon)
        return;
    m_icon = icon;
    setAccessibleName(accessibleNameFor(icon));
    update();
}

QColor MediaButton::circleColor() const {
    return isEnabled() ? m_color : namedcolors::withOpacity(namedcolors::gray(), 0.3);
}

QColor MediaButton::symbolColor() const {
    return isEnabled() ? QColor(Qt::black) : namedcolors::gray();
}

QSize MediaButton::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void MediaButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    QColor fill = circleColor();
    // The toolkit's own pressed look: a slight darkening while the mouse is down.
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    const qreal side = SymbolPainter::boxSide(symbolPointSize());
    SymbolPainter::paint(painter, m_icon,
                         QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                         symbolColor());
}

void MediaButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}
