#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSize>
#include <functional>

class QGraphicsDropShadowEffect;

// A labelled button: a symbol and a one-line title in white on a rounded plate shaded from the
// button's colour at the top to the same colour at 0.8 opacity at the bottom, casting a shadow of
// that colour. It knows nothing of the editor: a click runs the callback it was given. A title too
// long for the width it gets is cut short with an ellipsis, never wrapped.
class ControlButton : public QAbstractButton {
    Q_OBJECT

public:
    // Sizes in logical pixels; the page buttons of the control bar use the standard look, the
    // export button a larger one.
    struct Look {
        qreal iconPointSize = 15;
        qreal iconFrameWidth = 20; // 0: the symbol's own width
        int spacing = 8;
        int titlePixelSize = 14;
        QFont::Weight titleWeight = QFont::Medium;
        int paddingH = 16;
        int paddingV = 12;
        QSize minimumSize{120, 44};
        qreal cornerRadius = 8;
        qreal shadowOpacity = 0.4;
        qreal shadowRadius = 4;
        qreal shadowOffsetY = 2;
        bool truncatesTitle = true; // false: never narrower than its whole title
    };
    static Look standardLook() { return {}; }
    static Look exportLook();

    ControlButton(const QString &title, const QColor &color, const QString &icon,
                  std::function<void()> action, QWidget *parent = nullptr);
    ControlButton(const QString &title, const QColor &color, const QString &icon,
                  std::function<void()> action, const Look &look, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &iconName() const { return m_icon; }
    const QColor &color() const { return m_color; }
    // The title as painted at the current width (elided when it does not fit).
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    qreal iconWidth() const;

    QString m_title;
    QColor m_color;
    QString m_icon;
    std::function<void()> m_action;
    Look m_look;
};
