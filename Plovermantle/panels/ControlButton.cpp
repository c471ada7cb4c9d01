/*
 * Draws a push button as a gradient plate with a symbol and a title on one centred line, and runs
 * a stored function when clicked. All measures come from the Look given at construction. Sizing,
 * shortening the title and painting share titleFont() and iconWidth(), and they add up the same
 * parts: padding, icon, spacing, title. A change to that sum in one of them must be made in the
 * others, or titles get cut or sit off centre.
 */
#include "panels/ControlButton.h"

#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

ControlButton::Look ControlButton::exportLook() {
    Look look;
    look.iconPointSize = 22;
    // Zero means no fixed frame: iconWidth() falls back to the symbol's own box.
    look.iconFrameWidth = 0;
    look.spacing = 12;
    look.titlePixelSize = 18;
    look.titleWeight = QFont::DemiBold;
    look.paddingH = 32;
    look.paddingV = 16;
    // No minimum plate, so the size follows from the content and the padding alone.
    look.minimumSize = QSize(0, 0);
    look.cornerRadius = 12;
    look.shadowOpacity = 0.5;
    look.shadowRadius = 8;
    look.shadowOffsetY = 4;
    // The main action of the bar keeps its whole label.
    look.truncatesTitle = false;
    return look;
}

ControlButton::ControlButton(const QString &title, const QColor &color, const QString &icon,
                             std::function<void()> action, QWidget *parent)
    : ControlButton(title, color, icon, std::move(action), standardLook(), parent) {}

ControlButton::ControlButton(const QString &title, const QColor &color, const QString &icon,
                             std::function<void()> action, const Look &look, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_color(color)
    , m_icon(icon)
    , m_action(std::move(action))
    , m_look(look) {
    // The space bar plays and pauses from anywhere in the window: no bar button takes the focus,
    // or a focused one would be pressed by it too.
    setFocusPolicy(Qt::NoFocus);
    // The title is kept in m_title and drawn by hand, so assistive tools are given it explicitly.
    setAccessibleName(title);
    // The width may shrink to minimumSizeHint() when the bar is tight; the height stays at the
    // hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The blur of the toolkit's shadow spreads over about twice the radius a shadow is given in.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(namedcolors::withOpacity(color, look.shadowOpacity));
    // A radius of 8, as in exportLook(), becomes a blur radius of 16.
    shadow->setBlurRadius(look.shadowRadius * 2);
    shadow->setOffset(0, look.shadowOffsetY);
    // The button takes ownership of the effect.
    setGraphicsEffect(shadow);
    // An empty function is allowed and makes the click do nothing; calling it unchecked would
    // throw.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QFont ControlButton::titleFont() const {
    QFont font = this->font();
    font.setPixelSize(m_look.titlePixelSize);
    font.setWeight(m_look.titleWeight);
    return font;
}

qreal ControlButton::iconWidth() const {
    return m_look.iconFrameWidth > 0 ? m_look.iconFrameWidth : SymbolPainter::boxSide(m_look.iconPointSize);
}

// Content is rounded up before the padding is added, so at this width the title fits unshortened.
// With a padding of 32, content 150.2 wide gives 151 + 64 = 215.
QSize ControlButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const qreal content = iconWidth() + m_look.spacing + metrics.horizontalAdvance(m_title);
    const qreal height = std::max(SymbolPainter::boxSide(m_look.iconPointSize), metrics.height());
    return QSize(std::max(m_look.minimumSize.width(), int(std::ceil(content)) + 2 * m_look.paddingH),
                 std::max(m_look.minimumSize.height(), int(std::ceil(height)) + 2 * m_look.paddingV));
}

QSize ControlButton::minimumSizeHint() const {
    // Narrower than its content only by cutting the title short; never below the minimum plate.
    const QSize hint = sizeHint();
    if (!m_look.truncatesTitle)
        return hint;
    // Room for the icon and padding only. At this width shownTitle() computes a negative room and
    // holds it at zero.
    return QSize(std::max(m_look.minimumSize.width(), int(std::ceil(iconWidth())) + 2 * m_look.paddingH),
                 hint.height());
}

// What is left of the width decides how much title shows: 200 wide with padding 32, icon 24 and
// spacing 12 leaves 200 - 64 - 24 - 12 = 100.
QString ControlButton::shownTitle() const {
    const qreal room = width() - 2 * m_look.paddingH - iconWidth() - m_look.spacing;
    return QFontMetricsF(titleFont()).elidedText(m_title, Qt::ElideRight, std::max<qreal>(room, 0));
}

void ControlButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = rect();

    QLinearGradient gradient(plate.topLeft(), plate.bottomLeft());
    QColor top = m_color;
    QColor bottom = namedcolors::withOpacity(m_color, 0.8);
    // Pressing darkens both ends of the gradient alike, so the plate keeps its shading.
    if (isDown()) {
        top = top.darker(115);
        bottom = bottom.darker(115);
    }
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath shape;
    shape.addRoundedRect(plate, m_look.cornerRadius, m_look.cornerRadius);
    painter.fillPath(shape, gradient);

    // The symbol and the title as one line, centred on the plate.
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const QString title = shownTitle();
    // Measured with the shortened title, so the line stays centred when the text is cut.
    const qreal contentWidth = iconWidth() + m_look.spacing + metrics.horizontalAdvance(title);
    const qreal left = plate.center().x() - contentWidth / 2;
    const qreal side = SymbolPainter::boxSide(m_look.iconPointSize);
    const QRectF iconFrame(left, plate.center().y() - side / 2, iconWidth(), side);
    SymbolPainter::paint(painter, m_icon, iconFrame, Qt::white);

    painter.setFont(font);
    painter.setPen(Qt::white);
    // The extra pixel keeps rounding from clipping the last letter. The rectangle spans the full
    // plate height, and the alignment flag centres the text in it.
    const QRectF textRect(iconFrame.right() + m_look.spacing, plate.top(),
                          metrics.horizontalAdvance(title) + 1, plate.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}
