#pragma once

#include <QBasicTimer>
#include <QWidget>

// An indeterminate circular progress indicator: a ring of fading spokes that turns while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(QColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static constexpr int kSpokes = 12;
    QColor m_color;
    QBasicTimer m_timer;
    int m_step = 0;
};
