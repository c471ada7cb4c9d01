#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

// A round transport button: a symbol centred on a filled circle. Disabled, it shows a faint grey
// circle and a grey symbol whatever its colour, and takes no clicks. It knows nothing of the
// editor: a click runs the callback it was given.
class MediaButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal kDefaultSize = 60;

    MediaButton(const QString &icon, qreal size, const QColor &color, bool isEnabled,
                std::function<void()> action, QWidget *parent = nullptr);
    // A white circle 60 across, enabled.
    MediaButton(const QString &icon, std::function<void()> action, QWidget *parent = nullptr);

    const QString &iconName() const { return m_icon; }
    void setIconName(const QString &icon);
    qreal diameter() const { return m_size; }
    const QColor &color() const { return m_color; }
    // The symbol's point size: 0.45 of the diameter.
    qreal symbolPointSize() const { return m_size * 0.45; }
    // The colours as painted now, following the enabled state.
    QColor circleColor() const;
    QColor symbolColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_icon;
    qreal m_size;
    QColor m_color;
    std::function<void()> m_action;
};
